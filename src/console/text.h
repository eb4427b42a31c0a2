// Text values: byte strings of at most 255 bytes, held in place with their
// length (no terminator, no character set). A text declared with a smaller
// maximum is cut to it when assigned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

struct Text {
  std::uint8_t length = 0;
  char bytes[255] = {};

  std::string_view view() const { return {bytes, length}; }
};
static_assert(std::is_trivially_destructible_v<Text>);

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

// The text as a path for the system's requests: its bytes, then a NUL.
inline void textToPath(const Text& text, char (&path)[sizeof Text::bytes + 1]) {
  for (std::size_t i = 0; i < text.length; ++i) path[i] = text.bytes[i];
  path[text.length] = '\0';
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
