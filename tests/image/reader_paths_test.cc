// The reader's fast paths against its exact one: every load must end as a
// load that reads every S2 record one character at a time ends, with the
// same output and status, and leave the same image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/reader.h"
#include "support/capture.h"
#include "support/image_bytes.h"

namespace {

// What a load showed and left.
struct Load {
  Captured run;
  std::string header, date, version, store, trailer;
  std::vector<DataRecord> records;
};

Load load(const std::string& bytes, bool exact) {
  Load l{exact ? loadCapturedExactly(bytes) : loadCaptured(bytes), {}, {}, {}, {}, {}, {}};
  l.header.assign(reinterpret_cast<const char*>(imageFile.HeaderBlock), kHeaderSize);
  l.date.assign(imageFile.DateText, kDateCapacity);
  l.version.assign(imageFile.VersionText, kVersionCapacity);
  l.store.assign(reinterpret_cast<const char*>(imageFile.DataStore), kDataStoreSize);
  l.store += std::to_string(imageFile.storeFill);
  if (imageFile.Trailer.length > 0) {
    l.trailer.assign(reinterpret_cast<const char*>(imageFile.Trailer.bytes),
                     static_cast<std::size_t>(imageFile.Trailer.length));
  }
  for (std::int32_t i = 0; i < imageFile.recordCount; ++i)
    l.records.push_back(imageFile.records[i]);
  return l;
}

// Loads bytes both ways and compares; returns the fast load's run.
Captured expectLoadsAlike(const std::string& bytes, const std::string& label) {
  Load exact = load(bytes, true);
  Load fast = load(bytes, false);
  EXPECT_EQ(exact.run.output, fast.run.output) << label;
  EXPECT_EQ(exact.run.status, fast.run.status) << label;
  if (exact.run.status == -1) {
    EXPECT_TRUE(exact.header == fast.header && exact.date == fast.date &&
                exact.version == fast.version && exact.trailer == fast.trailer)
        << label;
    EXPECT_TRUE(exact.store == fast.store) << label;
    EXPECT_EQ(exact.records.size(), fast.records.size()) << label;
    for (std::size_t i = 0; i < exact.records.size() && i < fast.records.size(); ++i) {
      EXPECT_EQ(exact.records[i].address, fast.records[i].address) << label << ", " << i;
      EXPECT_EQ(exact.records[i].length, fast.records[i].length) << label << ", " << i;
    }
  }
  return fast.run;
}

// A version record of n characters (1 to 255), which moves what follows it
// by 4 + n bytes in the reader's buffer.
std::string versionRecord(std::size_t n) { return "S5" + hexByte(n) + std::string(n, 'v'); }

TEST(ReaderPaths, EveryRecordLengthAtEveryAlignmentLoadsAsOneCharacterAtATime) {
  // The record starts at 17 places in a row: every place of a vector and one
  // more. A second record with a wrong checksum follows.
  for (unsigned length = 0; length <= 252; ++length) {
    for (std::size_t shift = 1; shift <= 17; ++shift) {
      std::string bytes = headerBlock() + versionRecord(shift) +
                          s2Record(0x10000 + length, dataPattern(length, shift)) +
                          s2Record(0x20, dataPattern(length % 19, length), false) + "S803end";
      Captured run = expectLoadsAlike(bytes, std::to_string(length) + ", " + std::to_string(shift));
      ASSERT_EQ("WARNING: Checksum Error\n", run.output) << length << ", " << shift;
    }
  }
}

TEST(ReaderPaths, CountsWithoutDataLoadAsOneCharacterAtATime) {
  for (unsigned count : {1u, 2u, 3u, 4u}) {
    for (bool good : {true, false}) {
      expectLoadsAlike(headerBlock() + s2RecordWithCount(count, 0xABCDEF, {}, good) +
                           s2Record(0x10, dataPattern(20)),
                       std::to_string(count));
    }
  }
}

TEST(ReaderPaths, IllegalCharacterEndsTheLoadAsOneCharacterAtATime) {
  const unsigned everyPlace[] = {0, 1, 7, 8, 9, 15, 16, 17, 251, 252};
  const char illegal[] = {'a', 'G', ':', '@', '/', 'f', '\0', '\x80', '\xB0', '\xC1', '\xFF'};
  unsigned tried = 0, expected = 0;
  for (unsigned length = 0; length <= 252; ++length) {
    std::string record = s2Record(0x123456, dataPattern(length, length));
    // The count's second digit, the address's first and the checksum's last
    // character; every character after "S2" for the lengths that matter.
    std::vector<std::size_t> places = {3, 4, record.size() - 1};
    if (std::find(std::begin(everyPlace), std::end(everyPlace), length) != std::end(everyPlace)) {
      places.clear();
      for (std::size_t p = 2; p < record.size(); ++p) places.push_back(p);
    }
    expected += static_cast<unsigned>(places.size());
    for (std::size_t place : places) {
      char c = illegal[(place + length) % sizeof illegal];
      std::string bad = record;
      bad[place] = c;
      std::string label = std::to_string(length) + ", " + std::to_string(place);
      Captured run = expectLoadsAlike(headerBlock() + s2Record(0, {1}) + bad + "S803", label);
      ASSERT_EQ(std::string("Illegal Hex char ") + c + "\n", run.output) << label;
      ASSERT_EQ(kIllegalHexStatus, run.status) << label;
      ++tried;
    }
  }
  EXPECT_EQ(expected, tried);
  EXPECT_LT(1900u, tried);
}

TEST(ReaderPaths, RecordsCutByARefillLoadAsOneCharacterAtATime) {
  // Records of several lengths start before the end of the first fill of
  // the buffer (which begins after the header), so that the refill falls at
  // many places of a record: in its head, its address, its data and its
  // checksum.
  for (unsigned length : {8u, 16u, 17u, 252u}) {
    std::string records;
    for (unsigned i = 0; i < 4; ++i)
      records += s2Record(0x1000 * i, dataPattern(length, i), i != 2);
    std::size_t text = 12 + 2 * length;
    for (std::size_t before = 1; before <= 2 * text; before += before < 24 ? 1 : 29) {
      // Padding of text records puts the first record before bytes before
      // the refill.
      std::string padding;
      std::size_t room = kReadBufferSize - before;
      while (room - padding.size() > 300) padding += "S400" + std::string(256, 'p');
      std::size_t rest = room - padding.size();
      padding +=
          "S4" + hexByte(static_cast<unsigned>(rest / 2 - 4)) + std::string(rest / 2 - 4, 'q');
      rest -= rest / 2;
      padding += "S4" + hexByte(static_cast<unsigned>(rest - 4)) + std::string(rest - 4, 'r');
      ASSERT_EQ(room, padding.size());
      Captured run = expectLoadsAlike(headerBlock() + padding + records + "S801",
                                      std::to_string(length) + ", " + std::to_string(before));
      ASSERT_EQ("WARNING: Checksum Error\n", run.output) << length << ", " << before;
    }
  }
}

}  // namespace
