// The saved image as the pieces of one gathering write, in the order that
// the reference encoder gives (writer.h): the header block, one S4 and one S5
// record, the S2 records in file order, the trailer. An S2 record whose text
// the load left in its last fill (loaded_text.h) is taken from there: as it
// was read where it re-encodes to exactly that text, or formatted afresh over
// it (a record's text keeps its length) where its checksum was wrong, its
// count does not match its length, or its data bytes reach into bytes that an
// edit may have changed. Every other record is formatted afresh into a
// separate area. Neighbouring record texts are one piece; no piece spans text
// that the save leaves out.
#pragma once

#include <sys/uio.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "image/image.h"

// The header, the S4 and S5 records, a piece for each S2 record at most, and
// the trailer: always within what one write request takes.
constexpr int kMaxImagePieces = 2 + static_cast<int>(kMaxRecords) + 1;
static_assert(kMaxImagePieces <= IOV_MAX);

struct ImagePieces {
  char textRecords[kTextRecordsSize];  // "S412", the date, "S508", the version
  iovec pieces[kMaxImagePieces];
  int count;
  std::size_t length;  // bytes in all the pieces
};
static_assert(std::is_trivially_destructible_v<ImagePieces>);

// Lists the pieces of the image in out. changed: the DataStore bytes that
// may differ from what the load stored, in ascending order; fresh: room for
// the text of every record (kMaxDataRecordsText bytes), of which only the
// records without a text of their own in the last fill take a part. May
// rewrite record texts in imageFile.loadedText; calling it again gives the
// same pieces. False when the
// records' lengths add up to more than the DataStore holds.
bool listImagePieces(std::span<const ByteRange> changed, char* fresh, ImagePieces& out);
