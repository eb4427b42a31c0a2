// JSON on standard output: raw bytes as JSON strings, numbers, and the pieces
// of an object as the options' JSON writers build it.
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

// The pieces of a JSON object: a literal text (a member's name with its
// punctuation), then a number or a byte string. Each runs checkIo, so a
// failed write ends the run as any other output does.
// The text member, then value as a JSON number.
void putJsonNumber(std::string_view member, std::uint64_t value);

// The text member, then the count bytes at bytes as a JSON string.
void putJsonBytes(std::string_view member, const void* bytes, std::size_t count);
