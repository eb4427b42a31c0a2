// The image format's encoder. formatDataRecord gives the text of one S2
// record with a fresh checksum; a save formats with it every record that it
// does not take as read (pieces.h). formatImage is the reference encoder: the
// whole text before the trailer, every record formatted afresh, as the format
// defines it. A save never runs it; the tests, the fuzz targets and the
// microbenchmark compare the save's pieces with it, and build images with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"

// Everything before the trailer for the largest image: the header and the
// text records, and 12 + 2 * length characters per record.
constexpr std::size_t kMaxImageText = kHeaderAndTextRecordsSize + kMaxDataRecordsText;

// Writes the S2 record text of record, whose data bytes start at data, into
// out; returns its length, 12 + 2 * record.length.
std::size_t formatDataRecord(const DataRecord& record, const std::uint8_t* data, char* out);

// The reference encoder: writes the image text before the trailer into out
// (kMaxImageText bytes of room): the header block, one S4 and one S5 record,
// every S2 record formatted afresh, back to back. Returns its length, or 0
// when the records' lengths add up to more than the DataStore holds. It
// builds the text records with code of its own, not the save's, so that a
// fault in either shows as a difference between them.
std::size_t formatImage(char* out);
