#include "console/json_text.h"

#include <cstring>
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

// The characters of the count bytes at in inside a JSON string, without its
// quotation marks, to out; returns their count.
std::size_t encodeBytes(const unsigned char* in, std::size_t count, char* out) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) length += encodeByte(in[i], out + length);
  return length;
}

}  // namespace

std::size_t encodeJsonString(const void* bytes, std::size_t count, char* out) {
  out[0] = '"';
  std::size_t length = 1 + encodeBytes(static_cast<const unsigned char*>(bytes), count, out + 1);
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
  for (std::size_t done = 0; done < count; done += kChunk) {
    std::size_t piece = count - done < kChunk ? count - done : kChunk;
    writeText({text, encodeBytes(in + done, piece, text)});
  }
  writeChar('"');
}

void writeJsonNumber(std::uint64_t value) {
  Text digits;
  appendDecimal(digits, value);
  writeText(digits.view());
}

JsonList openJsonObject() {
  writeTextChecked("{");
  return {};
}

JsonList openJsonArray() {
  writeTextChecked("[");
  return {};
}

void closeJsonObject() { writeTextChecked("}"); }

void closeJsonArray() { writeTextChecked("]"); }

void beginJsonElement(JsonList& array) {
  if (array.started) writeTextChecked(",");
  array.started = true;
}

void beginJsonMember(JsonList& object, std::string_view name) {
  // The comma, the name and the colon as one text, as every name of the
  // program's is a few letters; a longer name goes out in pieces.
  char head[64];
  std::size_t length = 0;
  if (object.started) head[length++] = ',';
  object.started = true;
  head[length++] = '"';
  if (name.size() > sizeof head - 4) {
    writeTextChecked({head, length});
    writeTextChecked(name);
    writeTextChecked("\":");
    return;
  }
  std::memcpy(head + length, name.data(), name.size());
  length += name.size();
  head[length++] = '"';
  head[length++] = ':';
  writeTextChecked({head, length});
}

void putJsonNumber(JsonList& object, std::string_view name, std::uint64_t value) {
  beginJsonMember(object, name);
  writeJsonNumber(value);
  checkIo();
}

void putJsonBytes(JsonList& object, std::string_view name, const void* bytes, std::size_t count) {
  beginJsonMember(object, name);
  writeJsonString(bytes, count);
  checkIo();
}

void putJsonText(JsonList& object, std::string_view name, std::string_view text) {
  putJsonBytes(object, name, text.data(), text.size());
}

void putJsonBool(JsonList& object, std::string_view name, bool value) {
  beginJsonMember(object, name);
  writeTextChecked(value ? "true" : "false");
}

void putJsonNull(JsonList& object, std::string_view name) {
  beginJsonMember(object, name);
  writeTextChecked("null");
}
