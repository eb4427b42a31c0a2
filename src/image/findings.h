// What a load passes over without stopping, and where and how it ended: the
// record that --check and --json report from. The reader fills it as it goes,
// for every load (a finding costs a few stores, and an image without one
// costs nothing), and the options add what they then find in the drive tables
// (drives/); the dialogue shows only its own warnings, as the load writes them.
//
// Offsets are byte offsets in the image file, counted from its first byte,
// header included: a record's offset is that of its "S". S2 records are
// numbered from 1 in file order, as records[] holds them.
//
// It is a member of the ImageFile, like the text the load hands the save:
// both describe the one loaded image, and the reset of the image between
// images clears it with the rest (image.h).
#pragma once

#include <cstdint>
#include <type_traits>

enum class FindingKind : std::uint8_t {
  checksum,          // an S2 record's checksum: byte as found, expected as computed
  unknownRecord,     // a record of a type other than 2, 4, 5 and 8: byte is the type
  countWithoutData,  // an S2 count of 1 to 3, which carries no data: byte is the count
  textCut,           // an S4 or S5 record longer than its field: characters beyond it dropped
  textPadded,        // one shorter: the field keeps its earlier bytes after it
  textRepeated,      // a second S4 or S5 record, which overwrites the first
  textAfterData,     // an S4 or S5 record after an S2 record; a save writes it at the front
  textMissing,       // no S4 or no S5 record at all (offset 0); a save writes the field as is
  earlyStop,         // a byte other than "S" where a record would begin, before the end of
                     // the file: byte is that byte, and the rest of the file is left out
  shortData,         // the data end before a drive table region does: region tells which
                     // (0 the drive table, 1 the names, 2 the menu texts), and offset
                     // holds the data's size, not a file offset
  controlByte,       // a name slot (region 1) or a menu text (region 2) of entry holds a
                     // control byte within the data: byte is the first one, position its
                     // place in the text from 0; no offset
};

// A Finding's region: where in the drive tables it lies.
constexpr std::uint8_t kDriveTableRegion = 0;
constexpr std::uint8_t kNamesRegion = 1;
constexpr std::uint8_t kMenuTextsRegion = 2;

struct Finding {
  FindingKind kind;
  std::uint8_t byte;         // see FindingKind
  std::uint8_t expected;     // checksum: the right one
  std::uint8_t region;       // shortData, controlByte
  std::uint16_t characters;  // S4 and S5: the characters the record carries (1 to 256)
  char recordType;           // S4 and S5: '4' or '5'
  std::uint8_t entry;        // controlByte: the drive entry, 0 to 8
  std::uint32_t record;      // the S2 record's number from 1, or 0 for none
  std::uint8_t position;     // controlByte
  std::uint64_t offset;
};
static_assert(std::is_trivially_destructible_v<Finding>);

// How the last load ended.
enum class LoadEnd : std::uint8_t {
  none,            // no load ended yet, or one that a refused read ended
  endOfFile,       // right after a complete record
  trailer,         // at an S8 record, which runs to the end of the file
  otherByte,       // at a byte other than "S", before the end of the file
  illegalHex,      // a character that is no upper-case hex digit (65)
  endsEarly,       // the file ends inside a record, or before its first one (100)
  tooManyRecords,  // a 1001st S2 record (201)
  tooMuchData,     // an S2 record whose data would pass 65,536 bytes (201)
  noMemory,        // no memory for the trailer, or one too long for its length (203)
  restTooLong,     // a stream's records stop at a byte, and too many bytes follow (203)
};

// At most this many findings are kept; count goes on counting the others.
constexpr unsigned kMaxFindings = 2048;

struct LoadFindings {
  Finding items[kMaxFindings];
  std::uint32_t count;  // every finding, kept or not
  LoadEnd end;
  std::uint8_t endByte;     // otherByte, illegalHex, restTooLong: the byte
  std::uint32_t endRecord;  // tooManyRecords, tooMuchData: the S2 record's number
  std::uint64_t endOffset;  // where the load ended: of that byte, or of the record
  // The exit status of the load's own failure (illegalHex 65, endsEarly 100,
  // tooManyRecords and tooMuchData 201, noMemory and restTooLong 203), noted
  // by the reader where it raises it; 0 while the load has not failed.
  std::uint8_t failureStatus;
  std::uint64_t fileSize;  // the image file's size, header included (a stream's: at its end)
  std::uint32_t dateRecords, versionRecords;  // S4 and S5 records read
};
static_assert(std::is_trivially_destructible_v<LoadFindings>);

// Whether the load stopped before the end of the file, at a byte other than
// "S": what follows that byte lies in no record, and a save that replaces the
// file loses it.
inline bool stoppedEarly(const LoadFindings& findings) {
  return findings.end == LoadEnd::otherByte;
}

inline void addFinding(LoadFindings& findings, const Finding& finding) {
  if (findings.count < kMaxFindings) findings.items[findings.count] = finding;
  ++findings.count;
}

// The findings kept: the first kMaxFindings.
inline std::uint32_t keptFindings(const LoadFindings& findings) {
  return findings.count < kMaxFindings ? findings.count : kMaxFindings;
}

inline void noteLoadEnd(LoadFindings& findings, LoadEnd end, std::uint64_t offset,
                        std::uint8_t byte = 0, std::uint32_t record = 0) {
  findings.end = end;
  findings.endOffset = offset;
  findings.endByte = byte;
  findings.endRecord = record;
}
