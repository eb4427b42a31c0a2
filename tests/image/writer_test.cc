/*
 * Checks the text of single records and whole images against bytes built independently by the test
 * helpers. Whole images are encoded from the process-wide imageFile, which a test either fills by
 * hand after resetProgramState or loads from bytes through loadCaptured, which resets it first.
 * The last test feeds encoded text back into the loader to show that a second pass changes
 * nothing.
 */
#include "image/writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "console/failure.h"
#include "image/file_io.h"
#include "image/image.h"
#include "image/reader.h"
#include "support/capture.h"
#include "support/image_bytes.h"

namespace {

std::string recordText(std::uint32_t address, const std::vector<std::uint8_t>& data) {
  DataRecord record{address, static_cast<std::uint8_t>(data.size())};
  // Room for the longest record and a guard behind it.
  std::vector<char> out(600, '#');
  std::size_t length = formatDataRecord(record, data.data(), out.data());
  // Twelve characters surround the data: S2, two count digits, six address digits and two checksum
  // digits.
  EXPECT_EQ(12 + 2 * data.size(), length);
  EXPECT_EQ('#', out[length]);
  return {out.data(), length};
}

TEST(Writer, DataRecordTextHasCountAddressDataAndFreshChecksum) {
  struct Case {
    std::uint32_t address;
    std::vector<std::uint8_t> data;
    std::string text;
  };
  // First case: 07+00+12+34+01+02+03 is hex 53, and FF-53 gives the checksum AC.
  const Case cases[] = {
      {0x1234, {0x01, 0x02, 0x03}, "S207001234010203AC"},
      {0x000000, {}, "S204000000FB"},
      {0x0000FF, {}, "S2040000FFFC"},
      // Bits above the 24 of the address take no part.
      {0x12345678, {0xAB}, "S205345678AB4D"},
      {0x0A0B0C, dataPattern(251), s2Record(0x0A0B0C, dataPattern(251))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, recordText(c.address, c.data));
}

// The count covers three address bytes, the data and the checksum: 252+4 is 256, which wraps to 00
// in two digits.
TEST(Writer, LongestRecordHasCount00And516Characters) {
  std::string text = recordText(0x123456, dataPattern(252));
  EXPECT_EQ(516u, text.size());
  EXPECT_EQ("S200123456", text.substr(0, 10));
  EXPECT_EQ(s2RecordWithCount(0x00, 0x123456, dataPattern(252)), text);
}

// The reference encoder's text of the image as it is now.
std::string formatted() {
  std::vector<char> out(kMaxImageText);
  std::size_t length = formatImage(out.data());
  return {out.data(), length};
}

TEST(Writer, EmptyModelIsHeaderAndBothTextRecords) {
  resetProgramState();
  std::memcpy(imageFile.HeaderBlock, headerBlock().data(), kHeaderSize);
  std::string text = formatted();
  // 512 header bytes, 4+18 for S4 and 4+8 for S5 make 546.
  EXPECT_EQ(546u, text.size());
  EXPECT_EQ(headerBlock() + "S412" + std::string(18, '\0') + "S508" + std::string(8, '\0'), text);
}

TEST(Writer, ImageHoldsTextFieldsWholeAndRecordsInOrder) {
  resetProgramState();
  std::memcpy(imageFile.HeaderBlock, headerBlock().data(), kHeaderSize);
  // The explicit lengths keep the zero bytes inside these literals; a text field must not end at
  // its first zero.
  const std::string date("17 characters ..\0x", 18), version("v1\0\0\xFFz\0q", 8);
  std::memcpy(imageFile.DateText, date.data(), kDateCapacity);
  std::memcpy(imageFile.VersionText, version.data(), kVersionCapacity);
  std::vector<std::uint8_t> first = dataPattern(3, 1), second = dataPattern(252, 2);
  imageFile.records[0] = {0x001000, 3};
  imageFile.records[1] = {0x000000, 0};
  imageFile.records[2] = {0xFFFFFF, 252};
  imageFile.recordCount = 3;
  std::memcpy(imageFile.DataStore, first.data(), 3);
  // Records hold no offset, only a length, so data lies back to back in record order: the empty
  // record takes nothing and the third starts at 3.
  std::memcpy(imageFile.DataStore + 3, second.data(), 252);
  imageFile.storeFill = 255;
  EXPECT_EQ(headerBlock() + "S412" + date + "S508" + version + s2Record(0x001000, first) +
                s2Record(0, {}) + s2Record(0xFFFFFF, second),
            formatted());
}

// 260 such records take 65,520 bytes and still fit in 64 KiB; the last one crosses the end, and
// length 0 reports the refusal.
TEST(Writer, RecordsBeyondTheDataStoreAreRefused) {
  resetProgramState();
  // 261 records of 252 bytes would take 65,772 bytes.
  for (int i = 0; i < 261; ++i) imageFile.records[i] = {0, 252};
  imageFile.recordCount = 261;
  EXPECT_EQ(0u, formatImage(std::vector<char>(kMaxImageText).data()));
}

// Loads bytes as the image file and gives the reference encoder's text of
// it, then the trailer (what a save writes is compared with it in
// pieces_test.cc).
std::string loadAndEncode(const std::string& bytes, std::string& output) {
  Captured run = loadCaptured(bytes);
  EXPECT_EQ(-1, run.status);
  output = run.output;
  // runCaptured resets the state before a run, not after it, so imageFile still holds the loaded
  // image here.
  std::string saved = formatted();
  saved.append(reinterpret_cast<const char*>(imageFile.Trailer.bytes),
               static_cast<std::size_t>(imageFile.Trailer.length));
  return saved;
}

TEST(Writer, LoadAndEncodeTwiceGivesTheSameBytes) {
  const std::string version("V2.0\0\0ab", 8), date("1994-03-01  12:00\0", 18);
  std::vector<std::uint8_t> first = dataPattern(5, 1), full = dataPattern(252, 2),
                            last = dataPattern(1, 3);
  // The S2 text inside the trailer has a wrong checksum, so parsing it as a record would add a
  // second warning to the output.
  const std::string trailer = "S81F" + std::string("\r\nS2040000FF00 tail\0end", 23);
  // Out of order and irregular: version first, a bad checksum, an unknown record.
  std::string original = headerBlock() + "S508" + version + "S412" + date +
                         s2Record(0x10, first, false) + s2RecordWithCount(0x00, 0x20, full) +
                         "S100" + s2Record(0x30, last) + trailer;
  std::string output;
  std::string once = loadAndEncode(original, output);
  EXPECT_EQ("WARNING: Checksum Error\nUnknown Record S1\n", output);
  // The record with the bad checksum is kept and gets a right one, the unknown record is dropped,
  // and S4 moves ahead of S5.
  EXPECT_EQ(headerBlock() + "S412" + date + "S508" + version + s2Record(0x10, first) +
                s2Record(0x20, full) + s2Record(0x30, last) + trailer,
            once);

  // The first pass removed every irregularity, so this load must be silent and reproduce its
  // input.
  std::string twice = loadAndEncode(once, output);
  EXPECT_EQ("", output);
  EXPECT_EQ(once, twice);
}

}  // namespace
