#include "drives/tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "drives/short_data.h"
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

namespace {

TEST(Tables, EditsKeepTheEndOfTheHighestByteTheyWrote) {
  struct Case {
    void (*edit)();
    std::uint32_t end;  // editsEnd after this edit and those before it
  };
  const Case cases[] = {
      {[] {}, 0},
      {[] { setField16(driveParams(3), DriveField::wpc, 1); }, 1716 + 30 + 6},
      {[] { setField16(driveParams(0), DriveField::cylinders, 1); }, 1716 + 30 + 6},
      {[] { setByte(driveParams(7), DriveField::heads, 4); }, 1716 + 70 + 9},
      {[] { setDriveName(2, "x", 1); }, 37690 + 32 + 15},
      {[] { setMenuText(0, "x", 1); }, 43945 + 22},
      {[] { setDriveName(7, "x", 1); }, 43945 + 22},
      {[] { setMenuText(7, "x", 1); }, 44164 + 28},
  };
  imageFile.editsEnd = 0;
  for (const Case& c : cases) {
    c.edit();
    EXPECT_EQ(c.end, imageFile.editsEnd);
  }
  imageFile.editsEnd = 0;
}

TEST(Tables, AnEntryIsEditableWhileTheDataHoldItsMenuText) {
  struct Case {
    std::uint32_t storeFill;
    std::uint8_t index;
    bool editable;
  };
  constexpr Case cases[] = {
      {65536, 0, true},  {65536, 7, true}, {65536, 8, false},     {44192, 7, true},
      {44191, 7, false}, {44191, 6, true}, {43945 + 22, 0, true}, {43945 + 21, 0, false},
      {1000, 0, false},  {0, 0, false},
  };
  for (const Case& c : cases) {
    imageFile.storeFill = c.storeFill;
    EXPECT_EQ(c.editable, driveEditable(c.index)) << c.storeFill << " " << int{c.index};
  }
  imageFile.storeFill = 0;
}

TEST(Tables, EditsReachBeyondTheDataFromTheirEndsFirstByteOn) {
  struct Case {
    std::uint32_t storeFill, editsEnd;
    bool beyond;
  };
  constexpr Case cases[] = {{1000, 0, false},
                            {1000, 1000, false},
                            {1000, 1001, true},
                            {0, 1, true},
                            {65536, 44192, false}};
  for (const Case& c : cases) {
    imageFile.storeFill = c.storeFill;
    imageFile.editsEnd = c.editsEnd;
    EXPECT_EQ(c.beyond, editsBeyondData()) << c.storeFill << " " << c.editsEnd;
  }
  imageFile.storeFill = 0;
  imageFile.editsEnd = 0;
}

}  // namespace

namespace {

TEST(Tables, DataShortOfARegionGiveOneFindingForTheFirst) {
  struct Case {
    std::uint32_t storeFill;
    bool found;
    std::uint8_t region;
  };
  constexpr Case cases[] = {
      {0, true, 0},     {1805, true, 0},  {1806, true, 1},   {37833, true, 1},
      {37834, true, 2}, {44191, true, 2}, {44192, false, 0}, {65536, false, 0},
  };
  for (const Case& c : cases) {
    LoadFindings findings{};
    imageFile.storeFill = c.storeFill;
    findShortData(findings);
    ASSERT_EQ(c.found ? 1u : 0u, findings.count) << c.storeFill;
    if (!c.found) continue;
    EXPECT_EQ(FindingKind::shortData, findings.items[0].kind);
    EXPECT_EQ(c.region, findings.items[0].region) << c.storeFill;
    EXPECT_EQ(c.storeFill, findings.items[0].offset);
  }
  imageFile.storeFill = 0;
}

}  // namespace
