#include "drives/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drives/menu.h"
#include "drives/table_findings.h"
#include "image/image.h"
#include "support/capture.h"

namespace {

TEST(Tables, Swap16ExchangesTheTwoBytes) {
  struct Case {
    std::uint16_t value, swapped;
  };
  constexpr Case cases[] = {{0x1234, 0x3412}, {0x00FF, 0xFF00}, {0xFF00, 0x00FF}, {0x0000, 0x0000}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.swapped, swap16(c.value)) << c.value;
    EXPECT_EQ(c.value, swap16(swap16(c.value))) << c.value;
  }
}

constexpr std::uint8_t kUntouched = 0xEE;

// The offsets of the DataStore bytes that no longer hold kUntouched.
std::vector<std::uint32_t> changedBytes() {
  std::vector<std::uint32_t> changed;
  for (std::uint32_t i = 0; i < kDataStoreSize; ++i) {
    if (imageFile.DataStore[i] != kUntouched) changed.push_back(i);
  }
  return changed;
}

bool inEditableBytes(std::uint32_t at) {
  for (const ByteRange& range : kEditableBytes) {
    if (at >= range.first && at < range.end) return true;
  }
  return false;
}

// Runs the dialogue for each of the drives in turn, with answers, on a
// store of kUntouched bytes; gives the bytes that it changed.
std::vector<std::uint32_t> changedByEdits(const std::vector<std::uint8_t>& drives,
                                          const std::string& answers) {
  Captured run = runCaptured(
      [&] {
        std::memset(imageFile.DataStore, kUntouched, kDataStoreSize);
        for (std::uint8_t drive : drives) editDrive(drive);
      },
      answers);
  EXPECT_EQ(-1, run.status) << run.output;
  return changedBytes();
}

TEST(Tables, FieldsAreBigEndianAndFillTheTableWithoutGaps) {
  // Every field of every entry written through the views: a 16-bit field
  // changes two neighbouring bytes, high byte first, and a byte field one.
  // No field shares a byte with another, and together, in the order of the
  // entries and their fields, they hold one run of bytes from the table's
  // first.
  struct Field {
    DriveField field;
    bool wide;
  };
  constexpr Field fields[] = {{DriveField::cylinders, true}, {DriveField::rwc, true},
                              {DriveField::wpc, true},       {DriveField::opaque1, false},
                              {DriveField::opaque2, false},  {DriveField::heads, false},
                              {DriveField::opaque3, false}};
  std::vector<std::uint32_t> held;
  for (std::uint8_t entry = 0; entry < DriveTable::shown; ++entry) {
    for (const Field& f : fields) {
      std::memset(imageFile.DataStore, kUntouched, kDataStoreSize);
      DriveParams params = driveParams(entry);
      if (f.wide) {
        setField16(params, f.field, 615);
        std::vector<std::uint32_t> changed = changedBytes();
        ASSERT_EQ(2u, changed.size()) << int{entry};
        EXPECT_EQ(changed[0] + 1, changed[1]) << int{entry};
        EXPECT_EQ(0x02, imageFile.DataStore[changed[0]]) << int{entry};
        EXPECT_EQ(0x67, imageFile.DataStore[changed[1]]) << int{entry};
        imageFile.DataStore[changed[0]] = 0xAB;
        imageFile.DataStore[changed[1]] = 0x01;
        EXPECT_EQ(0xAB01, getField16(params, f.field)) << int{entry};
        held.insert(held.end(), changed.begin(), changed.end());
      } else {
        setByte(params, f.field, 0x5A);
        std::vector<std::uint32_t> changed = changedBytes();
        ASSERT_EQ(1u, changed.size()) << int{entry};
        EXPECT_EQ(0x5A, getByte(params, f.field)) << int{entry};
        held.push_back(changed[0]);
      }
    }
  }
  ASSERT_EQ(DriveTable::shown * DriveTable::entrySize, held.size());
  for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(DriveTable::first + i, held[i]) << i;
  std::memset(imageFile.DataStore, 0, kDataStoreSize);
}

TEST(Tables, EditsWriteOnlyTheirDrivesBytesAndOnlyBytesThatTheSaveFormatsAfresh) {
  // Each of drives 0 to 7 renamed with a long name and given four numbers:
  // what changes lies in the drive's entry, the first 15 bytes of its name
  // slot (every one of them) and its menu text (all of it), and inside the
  // bytes that a save formats afresh. Each of those ranges begins at a byte
  // that an edit writes, and none holds a byte of entry 8 or its slot, which
  // are shown but never written.
  const std::string answers =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx\n1234\n2345\n3456\n77\n";
  std::vector<std::uint32_t> all;
  for (std::uint8_t drive = 0; drive < DriveTable::edited; ++drive) {
    std::vector<std::uint32_t> changed = changedByEdits({drive}, answers);
    const std::uint8_t* store = imageFile.DataStore;
    const std::uint8_t* entry = driveParams(drive).bytes;
    const std::uint8_t* slot = driveName(drive);
    const std::uint8_t* text = menuText(drive);
    unsigned inEntry = 0, inSlot = 0, inText = 0;
    for (std::uint32_t at : changed) {
      const std::uint8_t* p = store + at;
      bool ours = false;
      if (p >= entry && p < entry + DriveTable::entrySize) ours = ++inEntry;
      if (p >= slot && p < slot + DriveNames::slotSize) ours = ++inSlot;
      if (p >= text && p < text + MenuEntryTable::length[drive]) ours = ++inText;
      EXPECT_TRUE(ours) << int{drive} << ", " << at;
      EXPECT_TRUE(inEditableBytes(at)) << int{drive} << ", " << at;
    }
    EXPECT_EQ(7u, inEntry) << int{drive};  // cylinders, rwc, wpc and heads
    EXPECT_EQ(DriveNames::written, inSlot) << int{drive};
    EXPECT_EQ(kUntouched, slot[DriveNames::written]) << int{drive};
    EXPECT_EQ(MenuEntryTable::length[drive], inText) << int{drive};
    all.insert(all.end(), changed.begin(), changed.end());
  }
  for (const ByteRange& range : kEditableBytes) {
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(), range.first)) << range.first;
  }
  const std::uint8_t* store = imageFile.DataStore;
  for (unsigned i = 0; i < DriveTable::entrySize; ++i) {
    EXPECT_FALSE(inEditableBytes(static_cast<std::uint32_t>(driveParams(8).bytes + i - store)));
  }
  for (unsigned i = 0; i < DriveNames::slotSize; ++i) {
    EXPECT_FALSE(inEditableBytes(static_cast<std::uint32_t>(driveName(8) + i - store)));
  }
  std::memset(imageFile.DataStore, 0, kDataStoreSize);
}

TEST(Tables, RenamesKeepEachMenuTextApartWithSixUntouchedBytesBetween) {
  // All eight drives renamed in turn, each with a name of 15 characters of
  // its own: every menu text then holds its own name and blanks after it (no
  // later rename reaches an earlier text, and every text is longer than a
  // name), and between neighbouring texts six bytes stay as they were.
  std::string answers;
  std::vector<std::uint8_t> drives;
  for (std::uint8_t drive = 0; drive < DriveTable::edited; ++drive) {
    answers += std::string(DriveNames::written, static_cast<char>('a' + drive)) + "\n0\n0\n0\n0\n";
    drives.push_back(drive);
  }
  changedByEdits(drives, answers);
  for (std::uint8_t drive = 0; drive < DriveTable::edited; ++drive) {
    std::string expected(DriveNames::written, static_cast<char>('a' + drive));
    expected.resize(MenuEntryTable::length[drive], ' ');
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(menuText(drive)),
                                    MenuEntryTable::length[drive]))
        << int{drive};
    if (drive + 1u < DriveTable::edited) {
      const std::uint8_t* gap = menuText(drive) + MenuEntryTable::length[drive];
      EXPECT_EQ(std::string(6, static_cast<char>(kUntouched)),
                std::string(reinterpret_cast<const char*>(gap), 6))
          << int{drive};
      EXPECT_EQ(gap + 6, menuText(drive + 1)) << int{drive};
    }
  }
  std::memset(imageFile.DataStore, 0, kDataStoreSize);
}

}  // namespace

namespace {

TEST(Tables, EditsKeepTheEndOfTheHighestByteTheyWrote) {
  struct Case {
    void (*edit)();
    std::uint32_t end;  // editsEnd after this edit and those before it
  };
  const Case cases[] = {
      {[] {}, 0},
      {[] { setField16(driveParams(3), DriveField::wpc, 1); }, 1716 + 30 + 6},
      {[] { setField16(driveParams(0), DriveField::cylinders, 1); }, 1716 + 30 + 6},
      {[] { setByte(driveParams(7), DriveField::heads, 4); }, 1716 + 70 + 9},
      {[] { setDriveName(2, "x", 1); }, 37690 + 32 + 15},
      {[] { setMenuText(0, "x", 1); }, 43945 + 22},
      {[] { setDriveName(7, "x", 1); }, 43945 + 22},
      {[] { setMenuText(7, "x", 1); }, 44164 + 28},
  };
  imageFile.editsEnd = 0;
  for (const Case& c : cases) {
    c.edit();
    EXPECT_EQ(c.end, imageFile.editsEnd);
  }
  imageFile.editsEnd = 0;
}

TEST(Tables, AnEntryIsEditableWhileTheDataHoldItsMenuText) {
  struct Case {
    std::uint32_t storeFill;
    std::uint8_t index;
    bool editable;
  };
  constexpr Case cases[] = {
      {65536, 0, true},  {65536, 7, true}, {65536, 8, false},     {44192, 7, true},
      {44191, 7, false}, {44191, 6, true}, {43945 + 22, 0, true}, {43945 + 21, 0, false},
      {1000, 0, false},  {0, 0, false},
  };
  for (const Case& c : cases) {
    imageFile.storeFill = c.storeFill;
    EXPECT_EQ(c.editable, driveEditable(c.index)) << c.storeFill << " " << int{c.index};
  }
  // Whatever the data hold, no entry of an image whose load stopped early is
  // editable: --set refuses every save of it.
  imageFile.storeFill = 65536;
  for (LoadEnd end : {LoadEnd::otherByte, LoadEnd::endOfFile, LoadEnd::trailer}) {
    imageFile.findings.end = end;
    EXPECT_EQ(end != LoadEnd::otherByte, driveEditable(0)) << int(end);
  }
  imageFile.findings.end = LoadEnd::none;
  imageFile.storeFill = 0;
}

TEST(Tables, EditsReachBeyondTheDataFromTheirEndsFirstByteOn) {
  struct Case {
    std::uint32_t storeFill, editsEnd;
    bool beyond;
  };
  constexpr Case cases[] = {{1000, 0, false},
                            {1000, 1000, false},
                            {1000, 1001, true},
                            {0, 1, true},
                            {65536, 44192, false}};
  for (const Case& c : cases) {
    imageFile.storeFill = c.storeFill;
    imageFile.editsEnd = c.editsEnd;
    EXPECT_EQ(c.beyond, editsBeyondData()) << c.storeFill << " " << c.editsEnd;
  }
  imageFile.storeFill = 0;
  imageFile.editsEnd = 0;
}

}  // namespace

namespace {

TEST(Tables, DataShortOfARegionGiveOneFindingForTheFirst) {
  struct Case {
    std::uint32_t storeFill;
    bool found;
    std::uint8_t region;
  };
  constexpr Case cases[] = {
      {0, true, 0},     {1805, true, 0},  {1806, true, 1},   {37833, true, 1},
      {37834, true, 2}, {44191, true, 2}, {44192, false, 0}, {65536, false, 0},
  };
  for (const Case& c : cases) {
    LoadFindings findings{};
    imageFile.storeFill = c.storeFill;
    findShortData(findings);
    ASSERT_EQ(c.found ? 1u : 0u, findings.count) << c.storeFill;
    if (!c.found) continue;
    EXPECT_EQ(FindingKind::shortData, findings.items[0].kind);
    EXPECT_EQ(c.region, findings.items[0].region) << c.storeFill;
    EXPECT_EQ(c.storeFill, findings.items[0].offset);
  }
  imageFile.storeFill = 0;
}

}  // namespace
