// The pieces of a JSON object on standard output, as the options' JSON
// writers build it: a literal text (a member's name with its punctuation),
// then a number or a byte string. Each runs checkIo, so a failed write ends
// the run as any other output does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

void putJson(std::string_view text);

// The text member, then value as a JSON number.
void putJsonNumber(std::string_view member, std::uint64_t value);

// The text member, then the count bytes at bytes as a JSON string.
void putJsonBytes(std::string_view member, const void* bytes, std::size_t count);
