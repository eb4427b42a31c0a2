// For unit tests: builders of image file bytes (the header block, S2 records
// with a right or a wrong checksum, data patterns), written apart from the
// program's own writer so that each checks the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Two upper-case hex digits of the low byte of value.
inline std::string hexByte(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 15], kDigits[value & 15]};
}

// A 512-byte header block in which neighbouring bytes differ.
inline std::string headerBlock() {
  std::string header(512, '\0');
  for (unsigned i = 0; i < header.size(); ++i) header[i] = static_cast<char>(i * 7 + 3);
  return header;
}

// n data bytes that differ from their neighbours; seed tells patterns apart.
inline std::vector<std::uint8_t> dataPattern(std::size_t n, unsigned seed = 0) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 37 + 1);
  return bytes;
}

// An S2 record with the given count digits (which need not match the data),
// address and data; its checksum is right unless goodChecksum is false.
inline std::string s2RecordWithCount(unsigned count, std::uint32_t address,
                                     const std::vector<std::uint8_t>& data,
                                     bool goodChecksum = true) {
  unsigned sum = count + ((address >> 16) & 255) + ((address >> 8) & 255) + (address & 255);
  std::string text =
      "S2" + hexByte(count) + hexByte(address >> 16) + hexByte(address >> 8) + hexByte(address);
  for (std::uint8_t byte : data) {
    sum += byte;
    text += hexByte(byte);
  }
  unsigned checksum = 255 - (sum & 255);
  return text + hexByte(goodChecksum ? checksum : checksum ^ 0x5A);
}

// An S2 record whose count matches its data.
inline std::string s2Record(std::uint32_t address, const std::vector<std::uint8_t>& data,
                            bool goodChecksum = true) {
  return s2RecordWithCount(static_cast<unsigned>(data.size() + 4) & 255, address, data,
                           goodChecksum);
}

// Whether the size bytes from bytes on are all 0: what a reset leaves of the
// image's memory, padding included.
inline bool allZero(const void* bytes, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}
