// The one in-memory image: the header block, the date and version texts, the
// S2 data records and their data bytes, the trailer from the S8 record on, and
// the text that the load read, which it hands to the save. It is all zero when
// the process starts and lives until the process ends; a run resets it after
// each of its images (resetImageFile).
#pragma once

#include <cstdint>
#include <type_traits>

#include "image/findings.h"
#include "image/loaded_text.h"
#include "image/sizes.h"

// DataStore bytes first to end - 1.
struct ByteRange {
  std::uint32_t first;
  std::uint32_t end;
};
static_assert(std::is_trivially_destructible_v<ByteRange>);

// One S2 record: its 24-bit address and how many data bytes it carries.
struct DataRecord {
  std::uint32_t address;
  std::uint8_t length;
};
static_assert(std::is_trivially_destructible_v<DataRecord>);

// The S8 record and every byte of the file after it, verbatim.
struct TrailerBytes {
  std::int32_t length;  // 0 when the image has no S8 record
  std::uint8_t* bytes;  // exactly length bytes; released only by resetImageFile
};
static_assert(std::is_trivially_destructible_v<TrailerBytes>);

// The members named in upper camel case are the image's own parts, as the
// file holds them: the header block, the date and version texts, the data
// store and the trailer. The others are the program's bookkeeping about them:
// the records' layout, how far the store is filled and edited, what the load
// found, and the text it read.
struct ImageFile {
  std::uint8_t HeaderBlock[kHeaderSize];
  char DateText[kDateCapacity];
  char VersionText[kVersionCapacity];
  DataRecord records[kMaxRecords];  // records[0] is the file's first S2 record
  std::int32_t recordCount;
  // All S2 data bytes in file order; record n's data begin at the sum of the
  // lengths of the records before it.
  std::uint8_t DataStore[kDataStoreSize];
  std::uint32_t storeFill;  // wide enough to count a completely full store
  // One past the last DataStore byte that an edit has written, 0 before the
  // first: the drive table views keep it, so that a save can tell an edit
  // that lies beyond storeFill, which no record would carry.
  std::uint32_t editsEnd;
  // What the load passed over, and where it ended (findings.h).
  LoadFindings findings;
  TrailerBytes Trailer;
  // What the load leaves of the file's own text for the save (loaded_text.h).
  LoadedText loadedText;
};
static_assert(std::is_trivially_destructible_v<ImageFile>);

extern ImageFile imageFile;

// Frees the trailer and puts the ImageFile back as the process starts with
// it: all zero, but for the loaded text's bytes, of which nothing counts.
// Between the images of a run, so that nothing of one image reaches the next,
// and for harnesses that load more than one image.
void resetImageFile();
