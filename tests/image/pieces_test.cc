#include "image/pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/program_state.h"
#include "image/image.h"
#include "image/loaded_text.h"
#include "image/reader.h"
#include "image/writer.h"
#include "support/capture.h"
#include "support/image_bytes.h"

namespace {

char fresh[kMaxDataRecordsText];
ImagePieces pieces;

std::string textRecords(const std::string& date, const std::string& version) {
  return "S412" + date + "S508" + version;
}

const std::string kDate = "1991-03-12 14:07 x", kVersion = "V2.31.07";
const std::string kTrailer = "S803\r\nS9030000FC\r\nend";

// The records of an image, their data and the file.
struct Image {
  std::string records, data, file;
};

// An image of records with these lengths, the given ones with a wrong
// checksum.
Image imageOf(const std::vector<unsigned>& lengths, const std::vector<unsigned>& bad = {}) {
  Image image;
  std::uint32_t address = 0x10000;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    std::vector<std::uint8_t> data = dataPattern(lengths[i], static_cast<unsigned>(i));
    bool good = std::find(bad.begin(), bad.end(), i) == bad.end();
    image.records += s2Record(address, data, good);
    image.data.append(data.begin(), data.end());
    address += lengths[i];
  }
  image.file = headerBlock() + textRecords(kDate, kVersion) + image.records + kTrailer;
  return image;
}

// The pieces put together.
std::string joined(const ImagePieces& p) {
  std::string bytes;
  for (int i = 0; i < p.count; ++i) {
    bytes.append(static_cast<const char*>(p.pieces[i].iov_base), p.pieces[i].iov_len);
  }
  return bytes;
}

// What the reference encoder gives for the image as it is now, with the
// trailer.
std::string formattedAfresh() {
  std::vector<char> text(kMaxImageText);
  std::size_t length = formatImage(text.data());
  return std::string(text.data(), length) +
         std::string(reinterpret_cast<const char*>(imageFile.Trailer.bytes),
                     static_cast<std::size_t>(imageFile.Trailer.length));
}

// Lists the pieces of the loaded image, with changed as the bytes that edits
// may have changed; returns them put together.
std::string saved(std::vector<ByteRange> changed = {}) {
  EXPECT_TRUE(listImagePieces(changed, fresh, pieces));
  std::string bytes = joined(pieces);
  EXPECT_EQ(bytes.size(), pieces.length);
  return bytes;
}

// Whether piece lies in the last fill that the load left.
bool inLoadedText(const iovec& piece) {
  const auto* p = static_cast<const std::uint8_t*>(piece.iov_base);
  const LoadedText& loaded = imageFile.loadedText;
  return p >= loaded.bytes && p + piece.iov_len <= loaded.bytes + loaded.size;
}

bool inFreshArea(const iovec& piece) {
  const char* p = static_cast<const char*>(piece.iov_base);
  return p >= fresh && p + piece.iov_len <= fresh + sizeof fresh;
}

TEST(Pieces, UneditedImageIsItsRecordsAsReadInOneSlice) {
  Image image = imageOf({252, 252, 17, 0, 1, 100});
  Captured run = loadCaptured(image.file);
  ASSERT_EQ(-1, run.status);
  // Nothing changed, and nothing changed in the bytes that may have.
  for (std::vector<ByteRange> changed :
       {std::vector<ByteRange>{}, std::vector<ByteRange>{{300, 400}, {700, 800}}}) {
    EXPECT_EQ(image.file, saved(changed));
    ASSERT_EQ(4, pieces.count);
    EXPECT_EQ(imageFile.HeaderBlock, pieces.pieces[0].iov_base);
    EXPECT_EQ(textRecords(kDate, kVersion),
              std::string(static_cast<const char*>(pieces.pieces[1].iov_base), kTextRecordsSize));
    EXPECT_TRUE(inLoadedText(pieces.pieces[2]));
    EXPECT_EQ(image.records.size(), pieces.pieces[2].iov_len);
    EXPECT_EQ(imageFile.Trailer.bytes, pieces.pieces[3].iov_base);
  }
}

TEST(Pieces, OnlyRecordsOverTheChangedBytesShowEdits) {
  // A record outside the changed bytes is written as it was read: an edit
  // there (which the editor never makes) does not show, which proves that
  // its text was taken as read.
  Image image = imageOf({10, 10, 10, 10});
  Captured run = loadCaptured(image.file);
  ASSERT_EQ(-1, run.status);
  imageFile.DataStore[5] ^= 0xFF;
  imageFile.DataStore[25] ^= 0xFF;
  std::string out = saved({{20, 30}});
  std::string expected = formattedAfresh();
  // Record 2 (bytes 20 to 29) shows its edit; record 0 keeps its old text.
  std::size_t record0 = kHeaderAndTextRecordsSize, record2 = record0 + 2 * 32;
  EXPECT_EQ(expected.substr(record2, 32), out.substr(record2, 32));
  EXPECT_EQ(image.file.substr(record0, 32), out.substr(record0, 32));
  EXPECT_NE(expected.substr(record0, 32), out.substr(record0, 32));
  EXPECT_EQ(image.file.size(), out.size());
}

TEST(Pieces, RecordsThatMayHaveChangedOrDoNotReencodeAreFormattedAfresh) {
  // lengths, records with a wrong checksum, changed bytes, bytes edited.
  struct Case {
    const char* label;
    std::vector<unsigned> lengths;
    std::vector<unsigned> bad;
    std::vector<ByteRange> changed;
    std::vector<std::uint32_t> edited;
  };
  std::vector<unsigned> ones;  // records of one byte with empty records between
  for (unsigned i = 0; i < 40; ++i) ones.push_back(i % 3 == 2 ? 0 : 1);
  const Case cases[] = {
      {"wrong checksums", {20, 20, 20, 252}, {0, 3}, {}, {}},
      {"an edit in one record", {20, 20, 20}, {}, {{25, 30}}, {25, 29}},
      {"an edit spanning two records", {252, 252, 252}, {}, {{250, 260}}, {250, 251, 252, 259}},
      {"an edit spanning many records of one byte and none", ones, {}, {{3, 20}}, {3, 7, 12, 19}},
      {"several changed ranges",
       {64, 64, 64, 64, 64},
       {1},
       {{0, 1}, {100, 140}, {300, 320}},
       {0, 100, 139, 319}},
      {"changed bytes that reach past the data", {16, 16}, {}, {{20, 70000}}, {20, 31}},
  };
  for (const Case& c : cases) {
    Image image = imageOf(c.lengths, c.bad);
    Captured run = loadCaptured(image.file);
    ASSERT_EQ(-1, run.status) << c.label;
    for (std::uint32_t at : c.edited) imageFile.DataStore[at] ^= 0x5A;
    EXPECT_EQ(formattedAfresh(), saved(c.changed)) << c.label;
    // Every record was in the buffer: one slice of all of them.
    EXPECT_EQ(4, pieces.count) << c.label;
    // A second listing formats the same records again over their new text.
    EXPECT_EQ(formattedAfresh(), saved(c.changed)) << c.label;
  }
}

TEST(Pieces, CountsThatDoNotMatchTheLengthAreWrittenWithTheirOwn) {
  // Counts 1 to 3 carry no data: the record is written back with count 04.
  std::string records = s2RecordWithCount(1, 0x10, {}) + s2RecordWithCount(2, 0x20, {}) +
                        s2RecordWithCount(3, 0x30, {}) + s2Record(0x40, {7});
  Captured run = loadCaptured(headerBlock() + textRecords(kDate, kVersion) + records);
  ASSERT_EQ(-1, run.status);
  std::string out = saved();
  EXPECT_EQ(headerBlock() + textRecords(kDate, kVersion) + s2Record(0x10, {}) + s2Record(0x20, {}) +
                s2Record(0x30, {}) + s2Record(0x40, {7}),
            out);
  EXPECT_EQ(3, pieces.count);  // no trailer
}

TEST(Pieces, TheSaveKeepsItsOrderAndLeavesOutWhatIsNotAnS2Record) {
  // Text records and an unknown one between S2 records end a slice; the
  // texts go to the front, as loading left them.
  std::string s0 = s2Record(0x10, dataPattern(5)), s1 = s2Record(0x20, dataPattern(6)),
              s2 = s2Record(0x30, dataPattern(7)), s3 = s2Record(0x40, dataPattern(8));
  std::string file =
      headerBlock() + s0 + "S508" + kVersion + s1 + s2 + "S103" + "S412" + kDate + s3 + kTrailer;
  Captured run = loadCaptured(file);
  ASSERT_EQ("Unknown Record S1\n", run.output);
  std::string out = saved();
  EXPECT_EQ(headerBlock() + textRecords(kDate, kVersion) + s0 + s1 + s2 + s3 + kTrailer, out);
  EXPECT_EQ(formattedAfresh(), out);
  ASSERT_EQ(6, pieces.count);
  EXPECT_EQ(s0.size(), pieces.pieces[2].iov_len);
  EXPECT_EQ(s1.size() + s2.size(), pieces.pieces[3].iov_len);
  EXPECT_EQ(s3.size(), pieces.pieces[4].iov_len);
}

TEST(Pieces, RecordsReadFromEarlierFillsAreFormattedApart) {
  // Text records of two and a half buffers before the S2 records: two fills
  // hold nothing else, the records begin in the third and end in the fourth,
  // and one is cut by the refill.
  std::string padding;
  while (padding.size() < kReadBufferSize * 5 / 2) padding += "S400" + std::string(256, 'd');
  std::vector<unsigned> lengths(261, 252);
  lengths.back() = 16;
  Image image = imageOf(lengths);
  std::string file =
      headerBlock() + padding + textRecords(kDate, kVersion) + image.records + kTrailer;
  Captured run = loadCaptured(file);
  ASSERT_EQ(-1, run.status);
  ASSERT_EQ(261, imageFile.recordCount);
  ASSERT_LT(0, imageFile.loadedText.firstInLastFill);
  ASSERT_GT(261, imageFile.loadedText.firstInLastFill);

  std::string expected = headerBlock() + textRecords(kDate, kVersion) + image.records + kTrailer;
  EXPECT_EQ(expected, saved());
  // The records of the earlier fill and the cut one are one slice apart, the
  // rest one slice of the buffer.
  ASSERT_EQ(5, pieces.count);
  EXPECT_TRUE(inFreshArea(pieces.pieces[2]));
  EXPECT_TRUE(inLoadedText(pieces.pieces[3]));

  // Edits show in records of either kind.
  imageFile.DataStore[10] ^= 1;
  imageFile.DataStore[65000] ^= 1;
  EXPECT_EQ(formattedAfresh(), saved({{10, 11}, {65000, 65001}}));
}

TEST(Pieces, RecordsBeyondTheDataStoreAreRefused) {
  resetProgramState();
  for (int i = 0; i < 261; ++i) imageFile.records[i] = {0, 252};
  imageFile.recordCount = 261;
  EXPECT_FALSE(listImagePieces({}, fresh, pieces));
}

}  // namespace
