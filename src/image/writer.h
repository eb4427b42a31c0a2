// The image writer's text: the header block, one S4 and one S5 record, one S2
// record per DataRecord with a fresh checksum, all in upper-case hex and back
// to back. The trailer follows verbatim from its own buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"

// Everything before the trailer for the largest image: 546 bytes of header,
// date and version, and 12 + 2 * length characters per record.
constexpr std::size_t kMaxImageText = 546 + kMaxDataRecordsText;

// Writes the S2 record text of record, whose data bytes start at data, into
// out; returns its length, 12 + 2 * record.length.
std::size_t formatDataRecord(const DataRecord& record, const std::uint8_t* data, char* out);

// Writes the image text before the trailer into out (kMaxImageText bytes of
// room); returns its length, or 0 when the records' lengths add up to more
// than the DataStore holds.
std::size_t formatImage(char* out);
