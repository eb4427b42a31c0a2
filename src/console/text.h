// Text values: byte strings of at most 255 bytes, held in place with their
// length (no terminator, no character set). A text declared with a smaller
// maximum is cut to it when assigned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct Text {
  std::uint8_t length = 0;
  char bytes[255] = {};

  std::string_view view() const { return {bytes, length}; }
};

// Sets text to the first min(maxLength, 255) bytes of value.
inline void assignText(Text& text, std::string_view value, std::size_t maxLength = 255) {
  if (maxLength > 255) maxLength = 255;
  std::size_t n = value.size() < maxLength ? value.size() : maxLength;
  for (std::size_t i = 0; i < n; ++i) text.bytes[i] = value[i];
  text.length = static_cast<std::uint8_t>(n);
}

// Appends bytes of value while the text has room below maxLength; the rest is cut.
inline void appendText(Text& text, std::string_view value, std::size_t maxLength = 255) {
  if (maxLength > 255) maxLength = 255;
  for (char c : value) {
    if (text.length >= maxLength) break;
    text.bytes[text.length++] = c;
  }
}

// A text as a name for a system request: its bytes and a terminating NUL.
struct TextPath {
  char bytes[256];
};

inline TextPath pathOf(const Text& text) {
  TextPath path;
  for (std::size_t i = 0; i < text.length; ++i) path.bytes[i] = text.bytes[i];
  path.bytes[text.length] = '\0';
  return path;
}

// Appends the decimal digits of value, without leading zeros, while the text
// has room.
inline void appendDecimal(Text& text, std::uint64_t value) {
  char digits[20];
  unsigned count = 0;
  do {
    digits[sizeof digits - ++count] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  appendText(text, {digits + sizeof digits - count, count});
}
