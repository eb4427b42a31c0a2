#include "image/hex_decode.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Illegal characters next to each range of digits, lower-case digits, and
// the same with the top bit set, which a signed comparison could mistake.
constexpr std::uint8_t kIllegal[] = {'/',  ':',  '@',  'G',  'a',  'f',  'g',  0x00,
                                     0x7F, 0x80, 0xAF, 0xB0, 0xB9, 0xC1, 0xC6, 0xFF};

int digitValue(std::uint8_t c) {
  const char* at = c == 0 ? nullptr : std::strchr(kDigits, c);
  return at == nullptr ? -1 : static_cast<int>(at - kDigits);
}

// What a decode must give, worked out one character at a time.
struct Decoded {
  bool legal = true;
  std::vector<std::uint8_t> bytes;
  std::uint8_t sum = 0;
};

Decoded decodedOneByOne(const std::uint8_t* text, std::size_t count, std::uint32_t start) {
  Decoded d;
  d.sum = static_cast<std::uint8_t>(start);
  for (std::size_t i = 0; i < count; ++i) {
    int high = digitValue(text[2 * i]), low = digitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) d.legal = false;
    std::uint8_t byte = static_cast<std::uint8_t>(high * 16 + low);
    d.bytes.push_back(byte);
    d.sum = static_cast<std::uint8_t>(d.sum + byte);
  }
  return d;
}

// 2 * count hex digits in which every digit turns up in both places of a pair.
std::string hexText(std::size_t count, unsigned seed) {
  std::string text;
  for (std::size_t i = 0; i < 2 * count; ++i) text += kDigits[(i * 7 + seed * 5 + i / 16) % 16];
  return text;
}

using Decoder = bool (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint32_t&);
const Decoder kDecoders[] = {decodeHexBytes, decodeHexPairs};

TEST(HexDecode, EveryCountAtEveryAlignmentGivesTheBytesAndSumOfTheDigitsOneByOne) {
  // The text at each place of a vector and one more, and the bytes written
  // between guards that must stay as they are.
  for (std::size_t count = 0; count <= 252; ++count) {
    for (std::size_t align = 0; align <= 16; ++align) {
      std::string text = std::string(align, '#') + hexText(count, static_cast<unsigned>(align)) +
                         std::string(16, '#');
      const auto* digits = reinterpret_cast<const std::uint8_t*>(text.data()) + align;
      Decoded expected = decodedOneByOne(digits, count, 0x1F3 + count);
      for (Decoder decode : kDecoders) {
        std::vector<std::uint8_t> out(count + 32, 0xEE);
        std::uint32_t sum = 0x1F3 + static_cast<std::uint32_t>(count);
        ASSERT_TRUE(decode(digits, count, out.data() + 16, sum)) << count << ", " << align;
        EXPECT_EQ(expected.sum, sum & 0xFF) << count << ", " << align;
        ASSERT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(), out.begin() + 16))
            << count << ", " << align;
        EXPECT_EQ(std::vector<std::uint8_t>(16, 0xEE),
                  std::vector<std::uint8_t>(out.begin(), out.begin() + 16));
        EXPECT_EQ(std::vector<std::uint8_t>(16, 0xEE),
                  std::vector<std::uint8_t>(out.end() - 16, out.end()));
      }
    }
  }
}

TEST(HexDecode, EveryByteIsADigitExactlyWhenItIsAnUpperCaseHexDigit) {
  // Both places of a pair, in the vector path's first and last vector and in
  // the short text of the pair table.
  for (std::size_t count : {3u, 16u, 20u}) {
    for (std::size_t place : {std::size_t{0}, std::size_t{1}, 2 * count - 1}) {
      for (unsigned c = 0; c < 256; ++c) {
        std::string text = hexText(count, 1);
        text[place] = static_cast<char>(c);
        const auto* digits = reinterpret_cast<const std::uint8_t*>(text.data());
        Decoded expected = decodedOneByOne(digits, count, 0);
        for (Decoder decode : kDecoders) {
          std::vector<std::uint8_t> out(count);
          std::uint32_t sum = 0;
          ASSERT_EQ(expected.legal, decode(digits, count, out.data(), sum))
              << count << ", " << place << ", " << c;
          if (expected.legal) {
            EXPECT_EQ(expected.bytes, out) << count << ", " << place;
          }
        }
      }
    }
  }
}

TEST(HexDecode, AnIllegalCharacterAnywhereIsRefused) {
  const std::size_t everyPlace[] = {0, 1, 7, 8, 9, 15, 16, 17, 251, 252};
  for (std::size_t count = 1; count <= 252; ++count) {
    std::vector<std::size_t> places;
    if (std::find(std::begin(everyPlace), std::end(everyPlace), count) != std::end(everyPlace)) {
      for (std::size_t p = 0; p < 2 * count; ++p) places.push_back(p);
    } else {
      places = {0, 2 * count - 1};
    }
    for (std::size_t place : places) {
      for (std::uint8_t c : kIllegal) {
        std::string text = hexText(count, static_cast<unsigned>(place));
        text[place] = static_cast<char>(c);
        for (Decoder decode : kDecoders) {
          std::vector<std::uint8_t> out(count);
          std::uint32_t sum = 0;
          EXPECT_FALSE(
              decode(reinterpret_cast<const std::uint8_t*>(text.data()), count, out.data(), sum))
              << count << ", " << place << ", " << unsigned{c};
        }
      }
    }
  }
}

// Three pages of which only the middle one may be touched.
struct GuardedPage {
  std::uint8_t* page = nullptr;
  std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapping = MAP_FAILED;

  GuardedPage() {
    mapping = mmap(nullptr, 3 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    page = static_cast<std::uint8_t*>(mapping) + size;
    if (mprotect(page, size, PROT_READ | PROT_WRITE) != 0) page = nullptr;
  }
  ~GuardedPage() {
    if (mapping != MAP_FAILED) munmap(mapping, 3 * size);
  }
};

TEST(HexDecode, NothingIsReadOrWrittenOutsideTheTextAndTheBytes) {
  // A byte touched beyond either end meets a page that may not be touched,
  // and the test dies.
  GuardedPage text, out;
  ASSERT_NE(nullptr, text.page);
  ASSERT_NE(nullptr, out.page);
  for (std::size_t count = 0; count <= 252; ++count) {
    std::string digits = hexText(count, 3);
    Decoded expected =
        decodedOneByOne(reinterpret_cast<const std::uint8_t*>(digits.data()), count, 0);
    std::uint8_t* textAt[] = {text.page, text.page + text.size - digits.size()};
    std::uint8_t* outAt[] = {out.page, out.page + out.size - count};
    for (int end = 0; end < 2; ++end) {
      std::memcpy(textAt[end], digits.data(), digits.size());
      for (Decoder decode : kDecoders) {
        std::uint32_t sum = 0;
        ASSERT_TRUE(decode(textAt[end], count, outAt[end], sum)) << count;
        EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(), outAt[end])) << count;
      }
    }
  }
}

}  // namespace
