// Views of the drive tables inside the DataStore: the DriveTable of nine
// 10-byte DriveParams entries, the DriveNames slots of 16 bytes, and the eight
// menu texts found through the MenuEntryTable. The views own and copy nothing:
// every read and write goes to the DataStore bytes, 16-bit fields big-endian
// whatever the host.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "image/image.h"

// Exchanges the two bytes of value.
constexpr std::uint16_t swap16(std::uint16_t value) {
  return static_cast<std::uint16_t>(value << 8 | value >> 8);
}

// One DriveTable entry: cylinders, rwc and wpc (16 bits each), two opaque
// bytes, the head count and a third opaque byte.
struct DriveParams {
  std::uint8_t* bytes;  // the entry's first byte in the DataStore
};
static_assert(std::is_trivially_destructible_v<DriveParams>);

namespace DriveTable {
constexpr std::uint32_t first = 1716;
constexpr std::uint32_t entrySize = 10;
constexpr unsigned shown = 9;   // entries 0 to 8 are listed
constexpr unsigned edited = 8;  // entries 0 to 7 can be changed
}  // namespace DriveTable

namespace DriveNames {
constexpr std::uint32_t first = 37690;
constexpr std::uint32_t slotSize = 16;
constexpr unsigned written = 15;  // a new name fills the first 15 bytes
}  // namespace DriveNames

// The menu texts, entry i's at offset[i] with exactly length[i] characters.
namespace MenuEntryTable {
constexpr std::array<std::uint32_t, 8> offset{43945, 43973, 43998, 44031,
                                              44066, 44101, 44126, 44164};
constexpr std::array<std::uint8_t, 8> length{22, 19, 27, 29, 29, 19, 32, 28};
}  // namespace MenuEntryTable

// Where the changeable entries, the written parts of their name slots and
// their menu texts end.
constexpr std::uint32_t kEditedEntriesEnd =
    DriveTable::first + DriveTable::edited * DriveTable::entrySize;
constexpr std::uint32_t kEditedNamesEnd =
    DriveNames::first + (DriveTable::edited - 1) * DriveNames::slotSize + DriveNames::written;
constexpr std::uint32_t kEditedMenuTextsEnd = MenuEntryTable::offset[7] + MenuEntryTable::length[7];

// Every DataStore byte that editing drives 0 to 7 may change: their entries,
// the written part of their name slots and their menu texts, in ascending
// order. A save formats the records over these bytes afresh.
inline constexpr ByteRange kEditableBytes[] = {
    {DriveTable::first, kEditedEntriesEnd},
    {DriveNames::first, kEditedNamesEnd},
    {MenuEntryTable::offset[0], kEditedMenuTextsEnd},
};
static_assert(kEditedEntriesEnd <= DriveNames::first &&
              kEditedNamesEnd <= MenuEntryTable::offset[0]);
static_assert([] {
  for (unsigned i = 0; i < DriveTable::edited; ++i) {
    if (MenuEntryTable::offset[i] < kEditableBytes[2].first ||
        MenuEntryTable::offset[i] + MenuEntryTable::length[i] > kEditableBytes[2].end) {
      return false;
    }
  }
  return true;
}());

// Offsets of the fields inside a DriveParams entry.
enum class DriveField : std::uint8_t {
  cylinders = 0,
  rwc = 2,
  wpc = 4,
  opaque1 = 6,
  opaque2 = 7,
  heads = 8,
  opaque3 = 9,
};

// Notes that an edit has written the DataStore bytes before end.
inline void noteEdit(std::uint32_t end) {
  if (end > imageFile.editsEnd) imageFile.editsEnd = end;
}

// Where the bytes of entry index that an edit can write end: its menu text,
// which lies after its DriveParams and its name slot.
constexpr std::uint32_t driveEditEnd(std::uint8_t index) {
  return MenuEntryTable::offset[index] + MenuEntryTable::length[index];
}

// Whether an edit of every field of entry index would be saved by --set: it
// is one of entries 0 to 7, every byte an edit of it writes lies inside the
// data that the load stored, and the load did not stop early (--set refuses
// every save of such an image).
inline bool driveEditable(std::uint8_t index) {
  return index < DriveTable::edited && driveEditEnd(index) <= imageFile.storeFill &&
         !stoppedEarly(imageFile.findings);
}

// Whether an edit has written a byte at or beyond the end of the stored data,
// where no record carries it to the saved file.
inline bool editsBeyondData() { return imageFile.editsEnd > imageFile.storeFill; }

inline DriveParams driveParams(std::uint8_t index) {
  return {imageFile.DataStore + DriveTable::first + DriveTable::entrySize * index};
}

inline std::uint8_t* driveName(std::uint8_t index) {
  return imageFile.DataStore + DriveNames::first + DriveNames::slotSize * index;
}

inline std::uint8_t* menuText(std::uint8_t index) {
  return imageFile.DataStore + MenuEntryTable::offset[index];
}

// A 16-bit field: its two bytes loaded as a little-endian value, then swapped.
inline std::uint16_t getField16(DriveParams entry, DriveField field) {
  const std::uint8_t* p = entry.bytes + static_cast<unsigned>(field);
  return swap16(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

inline void setField16(DriveParams entry, DriveField field, std::uint16_t value) {
  std::uint8_t* p = entry.bytes + static_cast<unsigned>(field);
  std::uint16_t stored = swap16(value);
  p[0] = static_cast<std::uint8_t>(stored & 0xFF);
  p[1] = static_cast<std::uint8_t>(stored >> 8);
  noteEdit(static_cast<std::uint32_t>(p + 2 - imageFile.DataStore));
}

inline std::uint8_t getByte(DriveParams entry, DriveField field) {
  return entry.bytes[static_cast<unsigned>(field)];
}

inline void setByte(DriveParams entry, DriveField field, std::uint8_t value) {
  std::uint8_t* p = entry.bytes + static_cast<unsigned>(field);
  *p = value;
  noteEdit(static_cast<std::uint32_t>(p + 1 - imageFile.DataStore));
}

// Writes a name of length bytes (at most 15) into slot index: its first 15
// bytes hold the name and then blanks; the 16th byte keeps what it holds.
inline void setDriveName(std::uint8_t index, const char* name, unsigned length) {
  std::uint8_t* slot = driveName(index);
  for (unsigned i = 0; i < DriveNames::written; ++i) {
    slot[i] = i < length ? static_cast<std::uint8_t>(name[i]) : ' ';
  }
  noteEdit(static_cast<std::uint32_t>(slot + DriveNames::written - imageFile.DataStore));
}

// Writes text of length bytes (at most the entry's length) over menu text
// index, followed by blanks up to its length.
inline void setMenuText(std::uint8_t index, const char* text, unsigned length) {
  std::uint8_t* menu = menuText(index);
  for (unsigned i = 0; i < MenuEntryTable::length[index]; ++i) {
    menu[i] = i < length ? static_cast<std::uint8_t>(text[i]) : ' ';
  }
  noteEdit(driveEditEnd(index));
}
