#include "image/forget_image.h"

#include <cstdlib>
#include <cstring>

#include "image/image.h"
#include "image/loaded_text.h"

namespace {

// The most data bytes one S2 record carries. A load writes the DataStore only
// from storeFill on: the record being read may have been decoded there, up
// to this many bytes, before one of its characters proved illegal.
constexpr std::uint32_t kMaxRecordData = 252;

}  // namespace

void forgetImage() {
  ImageFile& image = imageFile;
  std::memset(image.HeaderBlock, 0, sizeof image.HeaderBlock);
  std::memset(image.DateText, 0, sizeof image.DateText);
  std::memset(image.VersionText, 0, sizeof image.VersionText);
  std::memset(image.records, 0, sizeof(DataRecord) * static_cast<std::size_t>(image.recordCount));
  image.recordCount = 0;

  std::uint32_t written = image.storeFill + kMaxRecordData;
  if (image.editsEnd > written) written = image.editsEnd;
  if (image.staleStoreEnd > written) written = image.staleStoreEnd;
  image.staleStoreEnd = written < kDataStoreSize ? written : kDataStoreSize;
  image.storeFill = 0;
  image.editsEnd = 0;

  std::free(image.Trailer.bytes);
  image.Trailer = {0, nullptr};
  std::memset(image.findings.items, 0, sizeof(Finding) * keptFindings(image.findings));
  resetLoadFindings(image.findings);
  resetLoadedText(image.loadedText);
}

void clearStaleStore() {
  ImageFile& image = imageFile;
  if (image.staleStoreEnd > image.storeFill) {
    std::memset(image.DataStore + image.storeFill, 0, image.staleStoreEnd - image.storeFill);
  }
  image.staleStoreEnd = 0;
}
