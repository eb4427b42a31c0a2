/*
 * Checks the exact text that listDrives prints for entries 0 to 8 and that listing leaves the
 * store as it was. slot and putEntry lay the entries out by hand at fixed offsets, so a wrong
 * offset or byte order in the listing shows as wrong text.
 */
#include "drives/listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"
#include "support/capture.h"

namespace {

struct Entry {
  std::string name;  // exactly the 16 bytes of the slot
  std::uint16_t cylinders, rwc, wpc;
  std::uint8_t opaque1, opaque2, heads, opaque3;
};

// Puts an entry where the image holds it: DriveTable entries of 10 bytes
// from 1716, name slots of 16 bytes from 37690, 16-bit values big-endian.
void putEntry(unsigned index, const Entry& entry) {
  std::uint8_t* params = imageFile.DataStore + 1716 + 10 * index;
  const std::uint16_t values[] = {entry.cylinders, entry.rwc, entry.wpc};
  for (int i = 0; i < 3; ++i) {
    // High byte first: 615 is 0x0267 and is stored as 0x02, 0x67.
    params[2 * i] = static_cast<std::uint8_t>(values[i] >> 8);
    params[2 * i + 1] = static_cast<std::uint8_t>(values[i] & 0xFF);
  }
  params[6] = entry.opaque1;
  params[7] = entry.opaque2;
  params[8] = entry.heads;
  params[9] = entry.opaque3;
  // Copies 16 bytes whatever the name's length, so shorter names have to go through slot first.
  std::memcpy(imageFile.DataStore + 37690 + 16 * index, entry.name.data(), 16);
}

std::string slot(const char* text, std::size_t length) {
  // The explicit length keeps a leading NUL, as in "\0hidden", which a plain literal would lose
  // along with the text after it.
  std::string name(text, length);
  name.resize(16, '\0');
  return name;
}

TEST(Listing, NineRowsAndAnEmptyLine) {
  std::string storeBefore, storeAfter;
  Captured run = runCaptured([&] {
    putEntry(0, {slot("Disk One", 8), 615, 300, 300, 0x05, 0x00, 4, 0xAB});
    // The NUL comes first, so the name prints as nothing and the blanks on both sides of it
    // remain.
    putEntry(1, {slot("\0hidden", 7), 0, 0, 0, 0, 0, 0, 0});
    putEntry(2, {"ABCDEFGHIJKLMNOP", 65535, 65535, 65535, 0xFF, 0x10, 255, 0x0F});
    putEntry(3, {slot("Next", 4), 1, 10, 100, 0x01, 0x02, 100, 0x03});
    putEntry(4, {slot("\t\xE9x", 3), 9999, 12345, 7, 0x7F, 0x80, 9, 0xC3});
    // Entries 5 to 7 are not put, so their expected rows rely on a store that starts out zero.
    putEntry(8, {slot("Eight", 5), 1024, 512, 256, 0xA0, 0x0B, 16, 0xC0});
    storeBefore.assign(reinterpret_cast<const char*>(imageFile.DataStore), kDataStoreSize);
    listDrives();
    storeAfter.assign(reinterpret_cast<const char*>(imageFile.DataStore), kDataStoreSize);
  });
  // Numbers are padded but not cut: heads 4 prints as " 4" in width 2, while 100 takes three
  // places.
  EXPECT_EQ(
      "0: Disk One Cyl:  615 rwc:  300 wpc:  300 ?1:0x05 ?2:0x00 hds: 4 ?3:0xAB\n"
      "1:  Cyl:    0 rwc:    0 wpc:    0 ?1:0x00 ?2:0x00 hds: 0 ?3:0x00\n"
      "2: ABCDEFGHIJKLMNOP Cyl:65535 rwc:65535 wpc:65535 ?1:0xFF ?2:0x10 hds:255 ?3:0x0F\n"
      "3: Next Cyl:    1 rwc:   10 wpc:  100 ?1:0x01 ?2:0x02 hds:100 ?3:0x03\n"
      "4: \t\xE9x Cyl: 9999 rwc:12345 wpc:    7 ?1:0x7F ?2:0x80 hds: 9 ?3:0xC3\n"
      "5:  Cyl:    0 rwc:    0 wpc:    0 ?1:0x00 ?2:0x00 hds: 0 ?3:0x00\n"
      "6:  Cyl:    0 rwc:    0 wpc:    0 ?1:0x00 ?2:0x00 hds: 0 ?3:0x00\n"
      "7:  Cyl:    0 rwc:    0 wpc:    0 ?1:0x00 ?2:0x00 hds: 0 ?3:0x00\n"
      "8: Eight Cyl: 1024 rwc:  512 wpc:  256 ?1:0xA0 ?2:0x0B hds:16 ?3:0xC0\n"
      "\n",
      run.output);
  EXPECT_EQ(-1, run.status);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both copies of the store.
  EXPECT_TRUE(storeBefore == storeAfter);
}

}  // namespace
