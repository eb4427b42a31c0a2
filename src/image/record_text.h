// What the load leaves of the S2 records' own text: the reader's buffer as its
// last fill left it, and where in it each record read whole from that fill
// begins. A save takes such a record's text from there instead of formatting
// it afresh.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"

// In RecordTexts::at: the record's text is not whole in the buffer's last
// fill (it was read from an earlier fill, or cut by a refill).
constexpr std::uint32_t kNoRecordText = 0xFFFFFFFF;
// Added to an offset: the record re-encodes to exactly its text as read (its
// checksum was right and its count matches its length), as long as none of
// its data bytes has changed.
constexpr std::uint32_t kExactRecordText = 0x80000000;

struct RecordTexts {
  std::uint8_t* buffer;  // the reader's buffer
  std::size_t size;      // the bytes of its last fill
  // Records before this one were read from an earlier fill; their entries in
  // at no longer count.
  std::int32_t firstInLastFill;
  // For each record, the offset of its "S" in buffer, plus kExactRecordText
  // where that holds; or kNoRecordText.
  std::uint32_t at[kMaxRecords];
};

// Filled by loadImage.
extern RecordTexts recordTexts;
