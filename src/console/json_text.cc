#include "console/json_text.h"

#include <string_view>

#include "console/failure.h"
#include "console/output.h"
#include "console/text.h"

namespace {

constexpr char kLowerHexDigits[] = "0123456789abcdef";

// The characters of one byte inside a JSON string; returns their count.
std::size_t encodeByte(unsigned char byte, char* out) {
  if (byte == '"' || byte == '\\') {
    out[0] = '\\';
    out[1] = static_cast<char>(byte);
    return 2;
  }
  if (byte >= 0x20 && byte <= 0x7E) {
    out[0] = static_cast<char>(byte);
    return 1;
  }
  out[0] = '\\';
  out[1] = 'u';
  out[2] = '0';
  out[3] = '0';
  out[4] = kLowerHexDigits[byte >> 4];
  out[5] = kLowerHexDigits[byte & 0xF];
  return 6;
}

}  // namespace

std::size_t encodeJsonString(const void* bytes, std::size_t count, char* out) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::size_t length = 0;
  out[length++] = '"';
  for (std::size_t i = 0; i < count; ++i) length += encodeByte(in[i], out + length);
  out[length++] = '"';
  return length;
}

void writeJsonString(const void* bytes, std::size_t count) {
  // A few dozen bytes at a time: the texts are short, and a long one goes
  // out in pieces of the same form.
  constexpr std::size_t kChunk = 64;
  const auto* in = static_cast<const unsigned char*>(bytes);
  char text[kChunk * kJsonCharsPerByte];
  writeChar('"');
  for (std::size_t done = 0; done < count;) {
    std::size_t length = 0;
    for (std::size_t end = done + kChunk < count ? done + kChunk : count; done < end; ++done) {
      length += encodeByte(in[done], text + length);
    }
    writeText({text, length});
  }
  writeChar('"');
}

void writeJsonNumber(std::uint64_t value) {
  Text digits;
  appendDecimal(digits, value);
  writeText(digits.view());
}

void putJsonNumber(std::string_view member, std::uint64_t value) {
  writeTextChecked(member);
  writeJsonNumber(value);
  checkIo();
}

void putJsonBytes(std::string_view member, const void* bytes, std::size_t count) {
  writeTextChecked(member);
  writeJsonString(bytes, count);
  checkIo();
}
