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
// Built from a plain array of digit values, one row per second character:
// clang caps the steps of a constant evaluation, and a digit test per entry
// of the 65536 would pass that cap.
inline constexpr std::array<std::uint16_t, 65536> kHexPairValues = [] {
  std::uint8_t digit[256] = {};
  for (unsigned c = 0; c < 256; ++c) digit[c] = hexDigitValue(static_cast<unsigned char>(c));
  std::array<std::uint16_t, 65536> table{};
  for (unsigned second = 0; second < 256; ++second) {
    std::uint16_t* row = table.data() + (second << 8);
    for (unsigned first = 0; first < 256; ++first) {
      row[first] = (digit[first] | digit[second]) & 16
                       ? kIllegalPair
                       : static_cast<std::uint16_t>(digit[first] * 16 + digit[second]);
    }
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
