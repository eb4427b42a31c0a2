#include "image/hex_decode.h"

#include <cstring>

#include "console/hex_tables.h"

#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__VSX__)
#define DRIVETAB_HEX_VECTORS 1
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif

bool decodeHexPairs(const std::uint8_t* text, std::size_t count, std::uint8_t* out,
                    std::uint32_t& sum) {
  std::uint32_t flags = 0;
  std::uint32_t total = sum;
  // Four pairs a pass, so that the loop's own count and test stay a small
  // part of the work.
#pragma GCC unroll 4
  for (std::size_t i = 0; i < count; ++i, text += 2) {
    std::uint32_t byte = kHexPairValues[hexPairIndex(text[0], text[1])];
    flags |= byte;
    total += byte;
    out[i] = static_cast<std::uint8_t>(byte);
  }
  sum = total;
  return (flags & kIllegalPair) == 0;
}

#ifdef DRIVETAB_HEX_VECTORS

namespace {

// Sixteen bytes, eight 16-bit lanes and two 64-bit halves of one vector.
// Every value of these types stays inside this file's inlined helpers: none
// is passed to or returned from a function that is really called.
typedef std::uint8_t Bytes __attribute__((vector_size(16)));
typedef std::uint16_t Lanes __attribute__((vector_size(16)));
typedef std::uint64_t Halves __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Bytes splat(std::uint8_t value) { return Bytes{} + value; }

// The digit values of 16 characters; invalid gains nonzero lanes for the
// characters that are no upper-case hex digit ("0" to "9", "A" to "F").
[[gnu::always_inline]] inline Bytes digitValues(const std::uint8_t* text, Bytes& invalid) {
  Bytes c;
  std::memcpy(&c, text, sizeof c);
  Bytes d = c - splat('0');  // a digit's value; "A" to "F" give 17 to 22
#ifdef __SSE2__
  // With saturating subtractions: beyondDigit is 0 for a digit, beyondLetter
  // for a letter, so their minimum is 0 for a hex digit; and a letter's
  // beyondDigit is at least 8, which caps at the 7 that its value lacks.
  // g++ turns the comparisons of the generic form into six more
  // instructions for every 32 characters.
  __m128i beyondDigit = _mm_subs_epu8(reinterpret_cast<__m128i>(d), _mm_set1_epi8(9));
  __m128i beyondLetter =
      _mm_subs_epu8(reinterpret_cast<__m128i>(d - splat('A' - '0')), _mm_set1_epi8(5));
  invalid |= reinterpret_cast<Bytes>(_mm_min_epu8(beyondDigit, beyondLetter));
  return d - reinterpret_cast<Bytes>(_mm_min_epu8(beyondDigit, _mm_set1_epi8('A' - '0' - 10)));
#else
  Bytes letter = reinterpret_cast<Bytes>(static_cast<Bytes>(d - splat('A' - '0')) < 6);
  Bytes digit = reinterpret_cast<Bytes>(d < 10);
  invalid |= ~(digit | letter);
  return d - (letter & splat('A' - '0' - 10));
#endif
}

// The 16 bytes that 32 digit values make, two digits each, high digit first:
// front holds the values of the first 16 characters, back those of the next 16.
[[gnu::always_inline]] inline Bytes joinDigits(Bytes front, Bytes back) {
  Lanes a = reinterpret_cast<Lanes>(front);
  Lanes b = reinterpret_cast<Lanes>(back);
  // Each 16-bit lane holds the two digits of one byte, its high digit h and
  // its low digit l; the byte they make goes to the lane's low eight bits,
  // which the narrowing below keeps.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The lane is h + 256 * l; times 0x1001 it is h + 256 * l + 4096 * h,
  // modulo 65536: bits 8 to 15 hold 16 * h + l, and nothing is above them.
  a = (a * 0x1001) >> 8;
  b = (b * 0x1001) >> 8;
#else
  // The lane is 256 * h + l.
  a = (a >> 4 | a) & 0xFF;
  b = (b >> 4 | b) & 0xFF;
#endif
#ifdef __SSE2__
  // Without SSSE3 a generic byte shuffle becomes scalar code; the lanes are
  // below 256, so packing them with unsigned saturation keeps them exact.
  return reinterpret_cast<Bytes>(
      _mm_packus_epi16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
#else
  Bytes x = reinterpret_cast<Bytes>(a), y = reinterpret_cast<Bytes>(b);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_shufflevector(x, y, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
#else
  return __builtin_shufflevector(x, y, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
#endif
#endif
}

// The sum of the 16 lanes, modulo 256.
[[gnu::always_inline]] inline std::uint32_t laneSum(Bytes sums) {
#ifdef __SSE2__
  Halves halves =
      reinterpret_cast<Halves>(_mm_sad_epu8(reinterpret_cast<__m128i>(sums), __m128i{}));
  return static_cast<std::uint32_t>(halves[0] + halves[1]);
#else
  sums += __builtin_shufflevector(sums, sums, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
  sums += __builtin_shufflevector(sums, sums, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3);
  sums += __builtin_shufflevector(sums, sums, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1);
  sums += __builtin_shufflevector(sums, sums, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0);
  return sums[0];
#endif
}

// Zero bytes and then 0xFF bytes: the 16 bytes from kTailMask + n keep the
// last n of the first eight lanes and all of the upper eight.
constexpr std::uint8_t kTailMask[24] = {0,    0,    0,    0,    0,    0,    0,    0,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// count is at least 8: the text is at least one vector long. Every load and
// store lies inside the text and out; the last eight bytes are decoded from
// the text's last 16 characters, overlapping bytes already taken, of which
// the sum takes only the new ones.
bool decodeWithVectors(const std::uint8_t* text, std::size_t count, std::uint8_t* out,
                       std::uint32_t& sum) {
  Bytes invalid{};
  Bytes sums{};
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    Bytes front = digitValues(text + 2 * i, invalid);
    Bytes back = digitValues(text + 2 * i + 16, invalid);
    Bytes bytes = joinDigits(front, back);
    std::memcpy(out + i, &bytes, 16);
    sums += bytes;
  }
  if (i + 8 <= count) {
    Bytes bytes = joinDigits(digitValues(text + 2 * i, invalid), Bytes{});
    std::memcpy(out + i, &bytes, 8);
    sums += bytes;
    i += 8;
  }
  if (i < count) {
    Bytes bytes = joinDigits(digitValues(text + 2 * count - 16, invalid), Bytes{});
    std::memcpy(out + count - 8, &bytes, 8);
    Bytes keep;
    std::memcpy(&keep, kTailMask + (count - i), sizeof keep);
    sums += bytes & keep;
  }
  sum += laneSum(sums);
  Halves any = reinterpret_cast<Halves>(invalid);
  return (any[0] | any[1]) == 0;
}

}  // namespace

#endif

bool decodeHexBytes(const std::uint8_t* text, std::size_t count, std::uint8_t* out,
                    std::uint32_t& sum) {
#ifdef DRIVETAB_HEX_VECTORS
  if (count >= 8) return decodeWithVectors(text, count, out, sum);
#endif
  return decodeHexPairs(text, count, out, sum);
}
