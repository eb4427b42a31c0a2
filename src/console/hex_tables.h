// Constant tables for upper-case hexadecimal text: the digit characters, the
// value of every two-character pair, and the two characters of every byte.
#pragma once

#include <array>
#include <cstdint>

inline constexpr char kHexDigitChars[] = "0123456789ABCDEF";

// Value of one hex digit character, or 16 when it is none ("0"-"9", "A"-"F"
// only; lower case is not a hex digit).
constexpr std::uint8_t hexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return 16;
}

// Flag in a pair value: at least one of the two characters is no hex digit.
inline constexpr std::uint16_t kIllegalPair = 0x100;

// Index of the pair (first, second) in kHexPairValues.
constexpr unsigned hexPairIndex(unsigned char first, unsigned char second) {
  return first | (static_cast<unsigned>(second) << 8);
}

// The byte written by each pair of characters, or kIllegalPair.
inline constexpr std::array<std::uint16_t, 65536> kHexPairValues = [] {
  std::array<std::uint16_t, 65536> table{};
  for (unsigned index = 0; index < 65536; ++index) {
    std::uint8_t high = hexDigitValue(static_cast<unsigned char>(index & 0xFF));
    std::uint8_t low = hexDigitValue(static_cast<unsigned char>(index >> 8));
    table[index] = (high | low) & 16 ? kIllegalPair : static_cast<std::uint16_t>(high * 16 + low);
  }
  return table;
}();

// The two upper-case hex characters of each byte, high digit first.
inline constexpr std::array<std::array<char, 2>, 256> kByteHexChars = [] {
  std::array<std::array<char, 2>, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    table[byte] = {kHexDigitChars[byte >> 4], kHexDigitChars[byte & 0xF]};
  }
  return table;
}();
