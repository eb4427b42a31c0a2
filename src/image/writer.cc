#include "image/writer.h"

#include <cstring>

#include "console/hex_tables.h"

namespace {

char* putHexByte(char* out, std::uint32_t byte) {
  const auto& digits = kByteHexChars[byte & 0xFF];
  out[0] = digits[0];
  out[1] = digits[1];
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
  for (unsigned i = 0; i < record.length; ++i) {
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
    // The reader never loads such an image; the writer takes no byte from
    // outside the DataStore all the same.
    if (dataIndex + record.length > kDataStoreSize) return 0;
    p += formatDataRecord(record, imageFile.DataStore + dataIndex, p);
    dataIndex += record.length;
  }
  return static_cast<std::size_t>(p - out);
}
