// Decoding a run of upper-case hex text into bytes, as fast as the host
// allows: 16 characters or more at a time where the compiler offers vectors
// (SSE2, NEON, VSX), two at a time through the pair table elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes count bytes from the 2 * count characters at text (high digit
// first) into out, and adds them to sum; only sum's low eight bits are kept
// exact. False when a character is not an upper-case hex digit; out and sum
// then hold garbage. Reads no byte outside the 2 * count characters and
// writes none outside the count bytes.
bool decodeHexBytes(const std::uint8_t* text, std::size_t count, std::uint8_t* out,
                    std::uint32_t& sum);

// The same, two characters at a time through the pair table, on every host.
bool decodeHexPairs(const std::uint8_t* text, std::size_t count, std::uint8_t* out,
                    std::uint32_t& sum);
