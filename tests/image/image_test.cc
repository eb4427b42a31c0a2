#include "image/forget_image.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"
#include "support/capture.h"
#include "support/image_bytes.h"

namespace {

// The ImageFile's members, byte for byte, without the padding between them
// and without the loaded text's bytes, which a reset leaves as they are:
// nothing of them counts once its sizes are reset.
std::string imageBytes() {
  std::string bytes;
  auto add = [&](const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); };
  const ImageFile& image = imageFile;
  add(image.HeaderBlock, sizeof image.HeaderBlock);
  add(image.DateText, sizeof image.DateText);
  add(image.VersionText, sizeof image.VersionText);
  for (const DataRecord& record : image.records) {
    add(&record.address, sizeof record.address);
    add(&record.length, sizeof record.length);
  }
  add(&image.recordCount, sizeof image.recordCount);
  add(image.DataStore, sizeof image.DataStore);
  add(&image.storeFill, sizeof image.storeFill);
  add(&image.editsEnd, sizeof image.editsEnd);
  add(&image.staleStoreEnd, sizeof image.staleStoreEnd);
  const LoadFindings& findings = image.findings;
  for (const Finding& f : findings.items) {
    add(&f.kind, 1);
    add(&f.byte, 1);
    add(&f.expected, 1);
    add(&f.region, 1);
    add(&f.characters, sizeof f.characters);
    add(&f.recordType, 1);
    add(&f.record, sizeof f.record);
    add(&f.offset, sizeof f.offset);
  }
  add(&findings.count, sizeof findings.count);
  add(&findings.end, sizeof findings.end);
  add(&findings.endByte, 1);
  add(&findings.endRecord, sizeof findings.endRecord);
  add(&findings.endOffset, sizeof findings.endOffset);
  add(&findings.fileSize, sizeof findings.fileSize);
  add(&findings.dateRecords, sizeof findings.dateRecords);
  add(&findings.versionRecords, sizeof findings.versionRecords);
  add(&image.Trailer.length, sizeof image.Trailer.length);
  bool trailer = image.Trailer.bytes != nullptr;
  add(&trailer, 1);
  if (trailer) add(image.Trailer.bytes, static_cast<std::size_t>(image.Trailer.length));
  add(&image.loadedText.size, sizeof image.loadedText.size);
  add(&image.loadedText.firstInLastFill, sizeof image.loadedText.firstInLastFill);
  return bytes;
}

// The offset of the first byte at which a and b differ, or their size.
std::size_t firstDifference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return at;
}

std::string imageOf(unsigned records, unsigned size, const std::string& tail = "") {
  std::string text = headerBlock() + "S412" + std::string(18, 'd') + "S508" + "V2.31.07";
  for (unsigned i = 0; i < records; ++i) text += s2Record(i * size, dataPattern(size, i));
  return text + tail;
}

// Loads bytes into the program state as it stands.
void loadInPlace(const std::string& bytes) {
  std::string path = writeTempFile(bytes);
  loadImageFile(path);
  unlink(path.c_str());
}

TEST(ForgetImage, LeavesNothingOfTheImageAndItsEditsOnceTheNextLoadEnds) {
  const std::string largest = imageOf(261, 252, "S8" + std::string(300, 't'));
  runCaptured([&] {
    loadInPlace(largest);
    imageFile.editsEnd = 44192;
    ASSERT_EQ(65536u, imageFile.storeFill);
    forgetImage();
    // The data bytes are left for the next load, which clears those it does
    // not overwrite: here, with no data of its own, all of them.
    EXPECT_EQ(65536u, imageFile.staleStoreEnd);
    clearStaleStore();
    std::string now = imageBytes();
    std::string zero(now.size(), '\0');
    EXPECT_EQ(firstDifference(zero, now), zero.size());
    EXPECT_EQ(0u, imageFile.loadedText.size);
  });
}

TEST(ForgetImage, AnImageLoadsAfterAnotherAsItLoadsAlone) {
  std::string illegal = imageOf(300, 200);
  illegal[512 + 34 + 299 * 412 + 100] = 'x';  // the fast path decodes past the failure
  const std::vector<std::string> earlier = {
      imageOf(261, 252, "S804" + std::string(300, 't')),
      illegal,
      imageOf(4, 16, "\r\nS2"),
      headerBlock().substr(0, 100),
  };
  const std::string later = imageOf(3, 64);
  std::string alone;
  Captured fresh = runCaptured([&] {
    loadInPlace(later);
    alone = imageBytes();
  });
  for (const std::string& first : earlier) {
    std::string after;
    Captured run = runCaptured([&] {
      try {
        loadInPlace(first);
      } catch (...) {
        // A load that ends the process leaves what it filled for forgetImage.
      }
      forgetImage();
      loadInPlace(later);
      after = imageBytes();
    });
    EXPECT_EQ(firstDifference(alone, after), alone.size()) << first.size();
  }
}

}  // namespace
