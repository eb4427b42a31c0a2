#include "image/image.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/reader.h"
#include "support/capture.h"
#include "support/image_bytes.h"

namespace {

// An image of records S2 records of size data bytes each, then tail.
std::string imageOf(unsigned records, unsigned size, const std::string& tail = "") {
  std::string text = headerBlock() + "S412" + std::string(18, 'd') + "S508" + "V2.31.07";
  for (unsigned i = 0; i < records; ++i) text += s2Record(i * size, dataPattern(size, i));
  return text + tail;
}

// The largest image: its data fill the whole DataStore (260 records of 252
// bytes and one of 16), with findings and a trailer behind them.
std::string largestImage() {
  std::string text = imageOf(260, 252);
  text += s2Record(0xFFF0, dataPattern(16, 7), false);    // a checksum finding
  return text + "S300" + "S804" + std::string(300, 't');  // an unknown record, a trailer
}

// Nothing of the image is left but what the process starts with: the
// ImageFile all zero up to the loaded text, and of the loaded text nothing
// that counts.
void expectAsAtStart(const std::string& what) {
  EXPECT_TRUE(allZero(&imageFile, offsetof(ImageFile, loadedText))) << what;
  EXPECT_EQ(0u, imageFile.loadedText.size) << what;
  EXPECT_EQ(0, imageFile.loadedText.firstInLastFill) << what;
  EXPECT_EQ(nullptr, lastFillText(imageFile.loadedText, 0, 12)) << what;
}

// Each load leaves the ImageFile as it ended: whole, at an illegal character
// after the fast path decoded the record past it, at too much data, at the
// end of the file inside the header. An edit then lies beyond the data, as
// one of a drive table region that the data do not reach.
TEST(ImageReset, LeavesNothingOfTheImageItsLoadAndItsEdits) {
  std::string illegal = imageOf(300, 200);
  illegal[512 + 34 + 299 * 412 + 100] = 'x';
  struct Case {
    const char* what;
    std::string bytes;
    int status;  // of the load
    std::uint32_t storeFill;
  };
  const Case cases[] = {
      {"largest", largestImage(), -1, kDataStoreSize},
      {"illegal character", illegal, kIllegalHexStatus, 299 * 200 + 45},
      {"too much data", imageOf(261, 252, "S804" + std::string(30, 't')), 201, kDataStoreSize},
      {"ends in the header", headerBlock().substr(0, 100), 100, 0},
  };
  for (const Case& c : cases) {
    Captured load = loadCaptured(c.bytes);
    ASSERT_EQ(c.status, load.status) << c.what;
    ASSERT_EQ(c.storeFill, imageFile.storeFill) << c.what;
    imageFile.DataStore[kDataStoreSize - 1] = 0x5A;
    imageFile.editsEnd = kDataStoreSize;
    resetImageFile();
    expectAsAtStart(c.what);
  }
}

// A smaller image after the largest one: beyond its own data the DataStore is
// as if no image came before, and the findings and the trailer are its own.
TEST(ImageReset, ASmallerImageAfterTheLargestFindsNothingOfIt) {
  Captured first = loadCaptured(largestImage(), LoadMessages::kept);
  ASSERT_EQ(-1, first.status);
  ASSERT_EQ(2u, imageFile.findings.count);
  resetImageFile();
  // Loaded as the run loads it, in the state that the reset left: not under
  // the capture, which would reset the whole program first. This load writes
  // nothing and ends nothing.
  std::string path = writeTempFile(imageOf(3, 64, "S803end"));
  loadImageFile(path, LoadMessages::kept);
  unlink(path.c_str());
  EXPECT_EQ(192u, imageFile.storeFill);
  EXPECT_TRUE(allZero(imageFile.DataStore + 192, kDataStoreSize - 192));
  EXPECT_EQ(3, imageFile.recordCount);
  EXPECT_TRUE(allZero(imageFile.records + 3, sizeof(DataRecord) * (kMaxRecords - 3)));
  EXPECT_EQ(0u, imageFile.findings.count);
  EXPECT_EQ(7, imageFile.Trailer.length);
}

}  // namespace
