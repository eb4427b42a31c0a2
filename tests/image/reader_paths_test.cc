// The reader's fast paths against its exact one: every load must end as a
// load that reads every S2 record one character at a time ends, with the
// same output and status, and leave the same image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/loaded_text.h"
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

// Text records of exactly n bytes (n at least 10), which the reader takes
// without a word.
std::string textPadding(std::size_t n) {
  std::string text;
  while (n - text.size() >= 270) text += "S400" + std::string(256, 'p');
  std::size_t rest = n - text.size();
  std::size_t first = rest / 2, second = rest - first;
  text += "S4" + hexByte(static_cast<unsigned>(first - 4)) + std::string(first - 4, 'p');
  text += "S4" + hexByte(static_cast<unsigned>(second - 4)) + std::string(second - 4, 'q');
  return text;
}

// The places of a record of text characters that a refill is put at: every
// one in its head, its address and its first data, then every 29th, and the
// last four, in its checksum.
std::set<std::size_t> placesIn(std::size_t text) {
  std::set<std::size_t> places;
  for (std::size_t at = 0; at < text; at += at < 24 ? 1 : 29) places.insert(at);
  for (std::size_t at = text - 4; at < text; ++at) places.insert(at);
  return places;
}

TEST(ReaderPaths, RecordsCutByTheRefillLoadLikeAnyOtherAndAsOneCharacterAtATime) {
  // The header is read apart, so the first fill of the buffer ends at
  // kRefillAt in the file. Text records put the record cut at each place
  // given there, so that the refill falls in its head, its address, its data
  // or its checksum, or right before it; the odd records have a wrong
  // checksum.
  constexpr std::size_t kRefillAt = kHeaderSize + kReadBufferSize;
  struct Case {
    unsigned length, records, cut;
  };
  const Case cases[] = {{8, 30, 21}, {0, 6, 3}, {16, 4, 2}, {17, 4, 1}, {252, 4, 2}};
  const std::string tail = "S82A" + std::string("tail\0bytes", 10);
  for (const Case& c : cases) {
    const std::size_t text = 12 + 2 * std::size_t{c.length};
    std::string records, stored, warnings;
    for (unsigned i = 0; i < c.records; ++i) {
      std::vector<std::uint8_t> data = dataPattern(c.length, i);
      bool good = i % 2 == 0;
      records += s2Record(0x100 * i, data, good);
      stored.append(data.begin(), data.end());
      if (!good) warnings += "WARNING: Checksum Error\n";
    }
    for (std::size_t place : placesIn(text)) {
      std::size_t before = c.cut * text + place;  // the records' bytes before the refill
      std::string label = std::to_string(c.length) + ", " + std::to_string(place);
      Captured run = expectLoadsAlike(
          headerBlock() + textPadding(kRefillAt - before - kHeaderSize) + records + tail, label);

      EXPECT_EQ(warnings, run.output) << label;
      EXPECT_EQ(-1, run.status) << label;
      ASSERT_EQ(static_cast<std::int32_t>(c.records), imageFile.recordCount) << label;
      for (unsigned i = 0; i < c.records; ++i) {
        EXPECT_EQ(0x100u * i, imageFile.records[i].address) << label << ", " << i;
        EXPECT_EQ(c.length, imageFile.records[i].length) << label << ", " << i;
      }
      EXPECT_EQ(stored, std::string(reinterpret_cast<const char*>(imageFile.DataStore),
                                    imageFile.storeFill))
          << label;
      EXPECT_EQ(tail, std::string(reinterpret_cast<const char*>(imageFile.Trailer.bytes),
                                  static_cast<std::size_t>(imageFile.Trailer.length)))
          << label;

      // The refill fell where it was put: the record before the cut one
      // was read from the first fill, the one after it lies whole in the
      // last, and the cut one has no text of its own unless the refill came
      // right before it.
      LoadedText& loaded = imageFile.loadedText;
      EXPECT_EQ(nullptr, lastFillText(loaded, c.cut - 1, text)) << label;
      EXPECT_EQ(place == 0, lastFillText(loaded, c.cut, text) != nullptr) << label;
      const std::uint8_t* after = lastFillText(loaded, c.cut + 1, text);
      ASSERT_NE(nullptr, after) << label;
      EXPECT_EQ(records.substr((c.cut + 1) * text, text),
                std::string(reinterpret_cast<const char*>(after), text))
          << label;
    }
  }
}

}  // namespace
