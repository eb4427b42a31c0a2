#include "drives/tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "image/image.h"

namespace {

TEST(Tables, Swap16ExchangesTheTwoBytes) {
  struct Case {
    std::uint16_t value, swapped;
  };
  constexpr Case cases[] = {{0x1234, 0x3412}, {0x00FF, 0xFF00}, {0xFF00, 0x00FF}, {0x0000, 0x0000}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.swapped, swap16(c.value)) << c.value;
    EXPECT_EQ(c.value, swap16(swap16(c.value))) << c.value;
  }
}

TEST(Tables, SixteenBitFieldsAreBigEndianAtTheirOffsets) {
  std::memset(imageFile.DataStore, 0xEE, kDataStoreSize);
  // Entry 5 begins at 1716 + 10 * 5; its wpc field is its bytes 4 and 5.
  imageFile.DataStore[1770] = 0x02;
  imageFile.DataStore[1771] = 0x67;
  EXPECT_EQ(615, getField16(driveParams(5), DriveField::wpc));

  struct Case {
    DriveField field;
    std::uint32_t offset;
    std::uint16_t value;
    std::uint8_t high, low;
  };
  // Entry 3 begins at 1746.
  constexpr Case cases[] = {{DriveField::cylinders, 1746, 615, 0x02, 0x67},
                            {DriveField::rwc, 1748, 65535, 0xFF, 0xFF},
                            {DriveField::wpc, 1750, 256, 0x01, 0x00},
                            {DriveField::wpc, 1750, 1, 0x00, 0x01}};
  for (const Case& c : cases) {
    std::memset(imageFile.DataStore, 0xEE, kDataStoreSize);
    setField16(driveParams(3), c.field, c.value);
    EXPECT_EQ(c.high, imageFile.DataStore[c.offset]) << c.value;
    EXPECT_EQ(c.low, imageFile.DataStore[c.offset + 1]) << c.value;
    // Nothing else changes.
    EXPECT_EQ(0xEE, imageFile.DataStore[c.offset - 1]);
    EXPECT_EQ(0xEE, imageFile.DataStore[c.offset + 2]);
    EXPECT_EQ(c.value, getField16(driveParams(3), c.field));
  }
  std::memset(imageFile.DataStore, 0, kDataStoreSize);
}

TEST(Tables, ByteFieldsAndNameSlotsLieWhereTheImageHoldsThem) {
  // Entry 8 of DriveTable begins at 1796, slot 8 of DriveNames at 37818.
  EXPECT_EQ(imageFile.DataStore + 1796 + 8, driveParams(8).bytes + 8);
  EXPECT_EQ(imageFile.DataStore + 37818, driveName(8));
  std::memset(imageFile.DataStore, 0, kDataStoreSize);
  setByte(driveParams(8), DriveField::heads, 16);
  EXPECT_EQ(16, imageFile.DataStore[1804]);
  imageFile.DataStore[1802] = 0x05;
  imageFile.DataStore[1803] = 0x00;
  imageFile.DataStore[1805] = 0xAB;
  EXPECT_EQ(0x05, getByte(driveParams(8), DriveField::opaque1));
  EXPECT_EQ(0x00, getByte(driveParams(8), DriveField::opaque2));
  EXPECT_EQ(0xAB, getByte(driveParams(8), DriveField::opaque3));
  std::memset(imageFile.DataStore, 0, kDataStoreSize);
}

TEST(Tables, MenuTextsLieInOrderWithSixByteGaps) {
  EXPECT_EQ(imageFile.DataStore + 43945, menuText(0));
  for (std::uint8_t i = 0; i < 8; ++i) {
    // Every text is longer than a 15-character name.
    EXPECT_GE(MenuEntryTable::length[i], 19) << int{i};
    if (i < 7) {
      EXPECT_EQ(menuText(i) + MenuEntryTable::length[i] + 6, menuText(i + 1)) << int{i};
    }
  }
  // The last text ends at 44191.
  EXPECT_EQ(imageFile.DataStore + 44192, menuText(7) + MenuEntryTable::length[7]);
}

}  // namespace
