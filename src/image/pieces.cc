#include "image/pieces.h"

#include <cstring>

#include "image/loaded_text.h"
#include "image/writer.h"

namespace {

// Where a piece's bytes lie: record texts of one area can join.
enum class Area { other, loadedText, fresh };

void addPiece(ImagePieces& out, Area& lastArea, Area area, const void* bytes, std::size_t size) {
  out.length += size;
  if (area != Area::other && area == lastArea) {
    iovec& last = out.pieces[out.count - 1];
    if (static_cast<const char*>(last.iov_base) + last.iov_len == bytes) {
      last.iov_len += size;
      return;
    }
  }
  out.pieces[out.count++] = {const_cast<void*>(bytes), size};
  lastArea = area;
}

// Whether bytes first to end - 1 (none when first is end) meet one of the
// ranges, in ascending order, from the one at next on. Asked about ascending
// bytes, it passes every range only once.
bool overlaps(std::span<const ByteRange> ranges, std::size_t& next, std::uint32_t first,
              std::uint32_t end) {
  while (next < ranges.size() && ranges[next].end <= first) ++next;
  return first < end && next < ranges.size() && ranges[next].first < end;
}

}  // namespace

bool listImagePieces(std::span<const ByteRange> changed, char* fresh, ImagePieces& out) {
  out.count = 0;
  out.length = 0;
  Area lastArea = Area::other;
  addPiece(out, lastArea, Area::other, imageFile.HeaderBlock, kHeaderSize);
  char* text = out.textRecords;
  std::memcpy(text, "S412", 4);
  std::memcpy(text + 4, imageFile.DateText, kDateCapacity);
  std::memcpy(text + 4 + kDateCapacity, "S508", 4);
  std::memcpy(text + 8 + kDateCapacity, imageFile.VersionText, kVersionCapacity);
  addPiece(out, lastArea, Area::other, text, sizeof out.textRecords);

  std::uint32_t dataIndex = 0;
  std::size_t nextRange = 0;
  LoadedText& loaded = imageFile.loadedText;
  for (std::int32_t i = 0; i < imageFile.recordCount; ++i) {
    const DataRecord& record = imageFile.records[i];
    // The reader never loads such an image; no byte is taken from outside
    // the DataStore all the same.
    if (dataIndex + record.length > kDataStoreSize) return false;
    const std::uint8_t* data = imageFile.DataStore + dataIndex;
    std::size_t size = 12 + 2 * std::size_t{record.length};
    char* own = reinterpret_cast<char*>(lastFillText(loaded, i, size));
    if (own == nullptr) {
      formatDataRecord(record, data, fresh);
      addPiece(out, lastArea, Area::fresh, fresh, size);
      fresh += size;
    } else {
      bool asRead = loaded.records[i].exact &&
                    !overlaps(changed, nextRange, dataIndex, dataIndex + record.length);
      if (!asRead) formatDataRecord(record, data, own);
      addPiece(out, lastArea, Area::loadedText, own, size);
    }
    dataIndex += record.length;
  }
  if (imageFile.Trailer.length > 0) {
    addPiece(out, lastArea, Area::other, imageFile.Trailer.bytes,
             static_cast<std::size_t>(imageFile.Trailer.length));
  }
  return true;
}
