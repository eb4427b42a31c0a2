#include "drives/table_findings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drives/tables.h"
#include "image/image.h"
#include "support/capture.h"

namespace {

// A full store with its texts as the sample image has them, names padded with
// NUL and menu texts with blanks, and escape bytes everywhere around them,
// where no text lies.
void fillAsTheSample() {
  std::memset(imageFile.DataStore, 0x1B, kDataStoreSize);
  for (std::uint8_t i = 0; i < DriveTable::shown; ++i) {
    std::memset(driveName(i), 0, DriveNames::slotSize);
    std::memcpy(driveName(i), "Orbis 20", 8);
  }
  for (std::uint8_t i = 0; i < DriveTable::edited; ++i) {
    std::memset(menuText(i), ' ', MenuEntryTable::length[i]);
  }
  imageFile.storeFill = kDataStoreSize;
}

// entry, region, position and byte of each finding, as one text.
std::string describe(const LoadFindings& findings) {
  std::string text;
  for (std::uint32_t i = 0; i < findings.count; ++i) {
    const Finding& f = findings.items[i];
    EXPECT_EQ(FindingKind::controlByte, f.kind);
    EXPECT_EQ(0u, f.offset);
    text += std::to_string(f.entry) + (f.region == kNamesRegion ? " name " : " menu ") +
            std::to_string(f.position) + " " + std::to_string(f.byte) + ";";
  }
  return text;
}

struct Planted {
  std::uint32_t at;  // DataStore offset
  std::uint8_t byte;
};

TEST(ControlBytes, OneFindingForEachTextWithOneWhereTheDataHoldIt) {
  const std::uint32_t name2 = DriveNames::first + 2 * DriveNames::slotSize;
  const std::uint32_t name8 = DriveNames::first + 8 * DriveNames::slotSize;
  struct Case {
    std::vector<Planted> planted;
    std::uint32_t storeFill;
    std::string expected;
  };
  const Case cases[] = {
      {{}, kDataStoreSize, ""},
      // The edges of the range: 1, 31 and 127 are control bytes; 0, blank,
      // 126 and the bytes from 128 on are not.
      {{{name2 + 9, 0x01}}, kDataStoreSize, "2 name 9 1;"},
      {{{name2 + 9, 0x1F}}, kDataStoreSize, "2 name 9 31;"},
      {{{name2 + 9, 0x7F}}, kDataStoreSize, "2 name 9 127;"},
      {{{name2 + 9, 0x00},
        {name2 + 10, 0x20},
        {name2 + 11, 0x7E},
        {name2 + 12, 0x80},
        {name2 + 13, 0xFF}},
       kDataStoreSize,
       ""},
      // The whole slot, its 16th byte and entry 8's included; the menu texts
      // at their lengths, first and last byte.
      {{{name8 + 15, '\t'}}, kDataStoreSize, "8 name 15 9;"},
      {{{DriveNames::first, '\r'}}, kDataStoreSize, "0 name 0 13;"},
      {{{MenuEntryTable::offset[0], '\n'}}, kDataStoreSize, "0 menu 0 10;"},
      {{{MenuEntryTable::offset[7] + 27, 0x1B}}, kDataStoreSize, "7 menu 27 27;"},
      // One finding a text, for its first control byte, entry by entry and
      // the name before the menu text.
      {{{MenuEntryTable::offset[1] + 3, 0x02},
        {name2 + 7, 0x08},
        {name2 + 3, 0x1B},
        {MenuEntryTable::offset[0] + 21, 0x7F},
        {DriveNames::first + DriveNames::slotSize + 4, 0x05}},
       kDataStoreSize,
       "0 menu 21 127;1 name 4 5;1 menu 3 2;2 name 3 27;"},
      // Data that end inside a text: only its bytes before the end count.
      {{{name2 + 5, 0x1F}}, name2 + 5, ""},
      {{{name2 + 5, 0x1F}}, name2 + 6, "2 name 5 31;"},
      {{{name2 + 5, 0x1F}, {MenuEntryTable::offset[3], 0x1F}}, name2 + 6, "2 name 5 31;"},
      {{{DriveNames::first, 0x1F}}, 1000, ""},
  };
  for (const Case& c : cases) {
    std::string found;
    runCaptured([&] {
      fillAsTheSample();
      for (const Planted& p : c.planted) imageFile.DataStore[p.at] = p.byte;
      imageFile.storeFill = c.storeFill;
      LoadFindings findings{};
      findControlBytes(findings);
      found = describe(findings);
    });
    EXPECT_EQ(c.expected, found) << c.storeFill;
  }
}

}  // namespace
