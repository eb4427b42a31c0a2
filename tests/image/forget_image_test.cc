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

// The ImageFile's bytes up to the loaded text, whose bytes a reset leaves as
// they are: nothing of them counts once its sizes are reset.
std::string imageBytes() {
  const auto* bytes = reinterpret_cast<const char*>(&imageFile);
  return {bytes, offsetof(ImageFile, loadedText)};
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
    std::string zero(offsetof(ImageFile, loadedText), '\0');
    EXPECT_EQ(firstDifference(zero, imageBytes()), zero.size());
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
