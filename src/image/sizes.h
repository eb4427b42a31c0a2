// The fixed sizes of the image: the fields and limits of the ImageFile, and
// what a saved image file holds before its S2 records. Relies on nothing.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned kHeaderSize = 512;
constexpr unsigned kDateCapacity = 18;
constexpr unsigned kVersionCapacity = 8;
constexpr unsigned kMaxRecords = 1000;
constexpr std::uint32_t kDataStoreSize = 65536;
// The most bytes that a file may hold from its S8 record, or from the byte
// that stops its records, to its end: a trailer's length is a signed 32-bit
// number, and a stream's rest is counted no further.
constexpr std::uint64_t kMaxRestLength = 0x7FFFFFFF;
// The text of the largest set of S2 records: 12 + 2 * length characters each.
constexpr std::size_t kMaxDataRecordsText = 12 * kMaxRecords + 2 * kDataStoreSize;

// The S4 and S5 records that a save writes at the front, 34 bytes: "S412",
// the date, "S508", the version.
constexpr std::size_t kTextRecordsSize = 4 + kDateCapacity + 4 + kVersionCapacity;
// Everything a saved image file holds before its first S2 record, 546 bytes:
// the header block and the text records.
constexpr std::size_t kHeaderAndTextRecordsSize = kHeaderSize + kTextRecordsSize;
