#include "console/hex_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

// A digit's value is its place in the digit string; any other byte has none.
int placeOf(unsigned c) {
  std::size_t at = std::string_view("0123456789ABCDEF").find(static_cast<char>(c));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The table is built in rows to stay within clang's constant-evaluation
// limit; every one of its 65536 entries must still be the right one.
TEST(HexTables, PairTableGivesTheByteOfEveryPairOfUpperCaseDigitsAndFlagsTheRest) {
  unsigned wrong = 0;
  for (unsigned first = 0; first < 256 && wrong < 5; ++first) {
    for (unsigned second = 0; second < 256 && wrong < 5; ++second) {
      int high = placeOf(first), low = placeOf(second);
      std::uint16_t expected =
          high < 0 || low < 0 ? kIllegalPair : static_cast<std::uint16_t>(high * 16 + low);
      std::uint16_t got = kHexPairValues[hexPairIndex(static_cast<unsigned char>(first),
                                                      static_cast<unsigned char>(second))];
      if (got != expected) {
        ++wrong;
        ADD_FAILURE() << "pair (" << first << ", " << second << ") gives " << got << ", not "
                      << expected;
      }
    }
  }
  EXPECT_EQ(0u, wrong);
  EXPECT_EQ(0xA1, kHexPairValues[hexPairIndex('A', '1')]);
  EXPECT_EQ(kIllegalPair, kHexPairValues[hexPairIndex('0', 'a')]);
}

}  // namespace
