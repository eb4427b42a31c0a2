// What a load hands the save of the image file's own text: the bytes of the
// reader's last fill, and for each S2 record where its text lies in them and
// whether it re-encodes to exactly that text. The reader reads into these
// bytes and notes each record as it reads it (read_chars.cc, reader.cc); the
// save takes a record's text from here instead of formatting it afresh
// (pieces.cc). Nothing is copied on either side.
//
// It is a member of the ImageFile rather than an argument from the load to
// the save: the ImageFile is already what the load hands the save, every reset
// of the image resets this with it, and main carries nothing more. Resetting
// it takes two stores (resetLoadedText), not a clearing of its bytes.
//
// Its rules:
// - The records that count are those from firstInLastFill on whose offset is
//   not kNoRecordText. Every other record is formatted afresh.
// - A refill overwrites the bytes, so every record read before it loses its
//   text: the refill sets firstInLastFill to the number of records read so
//   far (beginFill). The S8 record's remainder is read straight into the
//   trailer's own buffer, so the last fill stays as it is until the save.
// - A record's text is noted only when all of it, 12 + 2 * length bytes from
//   its "S" on, came from one fill (noteRecordText): the save takes it as one
//   run of bytes, or formats the record afresh over that run, head included.
//   The record loop reads the four head characters ("S2" and the count)
//   before the record is known to be an S2 record, and a refill may fall
//   among them; the head then lies partly in the fill before, which is gone.
//   The head came whole from the last fill exactly when the rest begins at
//   least four bytes into it, since a refill puts the next byte first.
// - The save may format a record afresh over its own text, which keeps its
//   length, so that the bytes then hold what the save wrote rather than what
//   was read. A later listing formats such a record again or, where it is
//   exact, takes the text that the first one wrote: the same, as long as its
//   data bytes have not changed since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "image/sizes.h"

// The reader's fills: the records of the largest image that a save writes
// fit whole, with the head of an S8 record behind them.
constexpr std::size_t kReadBufferSize = 140 * 1024;
static_assert(kReadBufferSize >= kTextRecordsSize + kMaxDataRecordsText + 4);

// In RecordText::offset: the record's text is not whole in one fill.
constexpr std::uint32_t kNoRecordText = 0xFFFFFFFF;

// Where one S2 record's text lies in the fill it was read from.
struct RecordText {
  std::uint32_t offset;  // of its "S" in LoadedText::bytes, or kNoRecordText
  // Its checksum was right and its count gives its length (0, or 4 and up:
  // counts 1 to 3 carry no data and are written back with count 04), so that
  // its text re-encodes to exactly itself while its data bytes are unchanged.
  bool exact;
};
static_assert(std::is_trivially_destructible_v<RecordText>);

struct LoadedText {
  std::uint8_t bytes[kReadBufferSize];  // the last fill; a save may rewrite record texts
  std::size_t size;                     // the bytes of the last fill
  // Records before this one were read from earlier fills.
  std::int32_t firstInLastFill;
  RecordText records[kMaxRecords];  // one for each record that the load read
};
static_assert(std::is_trivially_destructible_v<LoadedText>);

// Nothing of any fill counts. The bytes and the entries of the records that
// the next load reads keep what they hold: the load overwrites what it uses.
inline void resetLoadedText(LoadedText& text) {
  text.size = 0;
  text.firstInLastFill = 0;
}

// A new fill of size bytes, after recordsRead records.
inline void beginFill(LoadedText& text, std::size_t size, std::int32_t recordsRead) {
  text.size = size;
  text.firstInLastFill = recordsRead;
}

// Notes where record's text lies: its rest (after the head) begins at
// afterHead in the last fill and lies whole in it. exact: see RecordText.
inline void noteRecordText(LoadedText& text, std::int32_t record, std::size_t afterHead,
                           bool exact) {
  std::uint32_t offset = afterHead >= 4 ? static_cast<std::uint32_t>(afterHead - 4) : kNoRecordText;
  text.records[record] = {offset, exact};
}

// Notes that record's text is not whole in one fill.
inline void noteNoRecordText(LoadedText& text, std::int32_t record) {
  text.records[record] = {kNoRecordText, false};
}

// Record's text, length bytes, where it lies whole in the last fill; else
// null.
inline std::uint8_t* lastFillText(LoadedText& text, std::int32_t record, std::size_t length) {
  if (record < text.firstInLastFill) return nullptr;
  std::uint32_t offset = text.records[record].offset;
  if (offset == kNoRecordText || offset + length > text.size) return nullptr;
  return text.bytes + offset;
}
