// JSON on standard output: raw bytes as JSON strings, numbers, and the
// members and items of the objects and arrays that the options' JSON writers
// build, each with the comma before it that JSON asks for.
//
// The program's texts (names, menu texts, dates) are bytes without a
// character set, so each byte b stands for the code point U+00b: the bytes
// 0x20 to 0x7E are written as themselves, except the quotation mark and the
// backslash, which are written \" and \\, and every other byte as \u00XX (two
// lower-case hex digits). The result is pure ASCII and valid JSON whatever the
// bytes, and a decoder gives the bytes back by taking each code point as one
// byte (in Python, .encode("latin-1")).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

// The most characters that one byte takes.
constexpr std::size_t kJsonCharsPerByte = 6;

// Writes the JSON string of the count bytes at bytes, its quotation marks
// included, to out, which has room for 2 + kJsonCharsPerByte * count
// characters; returns how many it wrote.
std::size_t encodeJsonString(const void* bytes, std::size_t count, char* out);

// Appends the JSON string of the count bytes at bytes to standard output. A
// console primitive: the caller runs checkIo.
void writeJsonString(const void* bytes, std::size_t count);

// Appends value as a JSON number: its decimal digits. A console primitive.
void writeJsonNumber(std::uint64_t value);

// An object or an array while it is written: whether an item (a member or an
// element) has been written into it yet, so that a comma goes before every
// item but the first. Each function below writes with checkIo, so a failed
// write ends the run as any other output does.
struct JsonList {
  bool started = false;
};
static_assert(std::is_trivially_destructible_v<JsonList>);

// "{" or "[", and the list of its items; "}" or "]".
JsonList openJsonObject();
JsonList openJsonArray();
void closeJsonObject();
void closeJsonArray();

// The comma before an element of array, unless it is the first; the element
// follows.
void beginJsonElement(JsonList& array);

// The comma unless the member is object's first, then its name (plain ASCII)
// as a JSON string and the colon; the member's value follows.
void beginJsonMember(JsonList& object, std::string_view name);

// A whole member of object: its name, then value as a JSON number, the count
// bytes at bytes or the bytes of text as a JSON string, true or false, null.
void putJsonNumber(JsonList& object, std::string_view name, std::uint64_t value);
void putJsonBytes(JsonList& object, std::string_view name, const void* bytes, std::size_t count);
void putJsonText(JsonList& object, std::string_view name, std::string_view text);
void putJsonBool(JsonList& object, std::string_view name, bool value);
void putJsonNull(JsonList& object, std::string_view name);
