#include "image/writer.h"

#include <cstring>

#include "console/hex_tables.h"

namespace {

// The two digits go as one two-byte copy: a single load and store.
char* putHexByte(char* out, std::uint32_t byte) {
  std::memcpy(out, kByteHexChars[byte & 0xFF].data(), 2);
  return out + 2;
}

}  // namespace

std::size_t formatDataRecord(const DataRecord& record, const std::uint8_t* data, char* out) {
  std::uint32_t a = record.address;
  std::uint32_t count = record.length + 4u;
  std::uint32_t sum = ((a >> 16) & 255) + ((a >> 8) & 255) + (a & 255) + count;
  char* p = out;
  *p++ = 'S';
  *p++ = '2';
  p = putHexByte(p, count);
  p = putHexByte(p, a >> 16);
  p = putHexByte(p, a >> 8);
  p = putHexByte(p, a);
  // The length is copied once: the text written through p could alias the
  // record, and the compiler would otherwise reload it after every byte. Four
  // bytes a pass keep the loop's own count and test a small part of the work.
  const unsigned length = record.length;
#pragma GCC unroll 4
  for (unsigned i = 0; i < length; ++i) {
    sum += data[i];
    p = putHexByte(p, data[i]);
  }
  p = putHexByte(p, 255 - (sum & 255));
  return static_cast<std::size_t>(p - out);
}

std::size_t formatImage(char* out) {
  char* p = out;
  std::memcpy(p, imageFile.HeaderBlock, kHeaderSize);
  p += kHeaderSize;
  std::memcpy(p, "S412", 4);
  std::memcpy(p + 4, imageFile.DateText, kDateCapacity);
  p += 4 + kDateCapacity;
  std::memcpy(p, "S508", 4);
  std::memcpy(p + 4, imageFile.VersionText, kVersionCapacity);
  p += 4 + kVersionCapacity;

  std::uint32_t dataIndex = 0;
  for (std::int32_t i = 0; i < imageFile.recordCount; ++i) {
    const DataRecord& record = imageFile.records[i];
    // The reader never loads such an image; no byte is taken from outside
    // the DataStore all the same.
    if (dataIndex + record.length > kDataStoreSize) return 0;
    p += formatDataRecord(record, imageFile.DataStore + dataIndex, p);
    dataIndex += record.length;
  }
  return static_cast<std::size_t>(p - out);
}
