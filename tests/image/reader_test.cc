/*
 * Feeds hand-built image bytes to the loader and compares the console output, the exit status and
 * the global imageFile with what the records call for. A status of -1 means that the load
 * returned; another value is the one it ended the process with. Each captured run resets the
 * program state first and leaves imageFile as the load left it, so checks on imageFile must come
 * before the next run.
 */
#include "image/reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "console/failure.h"
#include "image/file_io.h"
#include "image/image.h"
#include "support/capture.h"
#include "support/image_bytes.h"
#include "support/report.h"

namespace {

std::string image(const std::string& records) { return headerBlock() + records; }

std::string bytesOf(const std::vector<std::uint8_t>& data) { return {data.begin(), data.end()}; }

// Takes storeFill bytes and not text up to a zero, so data bytes of 0 count in the comparison.
std::string storedData() {
  return {reinterpret_cast<const char*>(imageFile.DataStore), imageFile.storeFill};
}

std::string trailer() {
  // An image without a trailer has a null bytes pointer, which must not reach the string
  // constructor.
  if (imageFile.Trailer.length == 0) return "";
  return {reinterpret_cast<const char*>(imageFile.Trailer.bytes),
          static_cast<std::size_t>(imageFile.Trailer.length)};
}

// Both helpers return the whole field, not a string cut at the first zero, so padding and
// leftovers of an earlier record show up in a comparison.
std::string dateText() { return {imageFile.DateText, kDateCapacity}; }
std::string versionText() { return {imageFile.VersionText, kVersionCapacity}; }

// text with the character at position replaced by c.
std::string withCharAt(std::string text, std::size_t position, char c) {
  text[position] = c;
  return text;
}

TEST(Reader, ByteThatBeginsNoRecordEndsTheLoadSilently) {
  struct Case {
    std::string records;
    std::int32_t recordCount;
    std::string stored;
  };
  // A lead byte other than an upper-case S stops the load without a message. In the last case the
  // newline stops it after the first record, so the intact record at 0x20 is not counted and only
  // its predecessor's two bytes are stored.
  const Case cases[] = {
      {"X" + s2Record(0x10, {1, 2}), 0, ""},
      {"\n", 0, ""},
      {"s2", 0, ""},
      {s2Record(0x10, {1, 2}) + "\n" + s2Record(0x20, {3}), 1, "\x01\x02"},
  };
  for (const Case& c : cases) {
    Captured run = loadCaptured(image(c.records));
    EXPECT_EQ("", run.output) << c.records;
    EXPECT_EQ(-1, run.status) << c.records;
    EXPECT_EQ(c.recordCount, imageFile.recordCount) << c.records;
    EXPECT_EQ(c.stored, storedData()) << c.records;
    EXPECT_EQ(headerBlock(),
              std::string(reinterpret_cast<const char*>(imageFile.HeaderBlock), kHeaderSize));
    EXPECT_EQ(std::string(kDateCapacity, '\0'), dateText());
    EXPECT_EQ(std::string(kVersionCapacity, '\0'), versionText());
    EXPECT_EQ(0, imageFile.Trailer.length);
  }
}

TEST(Reader, FileThatEndsEarlyIsAShortRead) {
  std::string record = s2Record(0x10, {1, 2, 3});
  // The cuts fall in each part of a file: in the header, right after it, in the type and count,
  // and inside a record. The S2 record is 18 characters long, so 14 end it after two of its three
  // data bytes and 17 end it between the two checksum digits. S412 announces 18 characters and
  // gets 3.
  const std::string cases[] = {
      "",
      headerBlock().substr(0, 511),
      headerBlock(),
      image("S"),
      image("S2"),
      image("S20"),
      image(record.substr(0, 14)),
      image(record.substr(0, record.size() - 1)),
      image(s2Record(0, {9}) + "S412abc"),
      image("S8"),
  };
  for (const std::string& bytes : cases) {
    // An earlier load leaves hex digits in memory; none of them may stand in
    // for the bytes that the file lacks.
    loadCaptured(image(std::string(4096, 'F')));
    Captured run = loadCaptured(bytes);
    FailureReport report = parseReport(run.output);
    EXPECT_TRUE(report.wellFormed) << bytes.size() << ": " << run.output;
    EXPECT_EQ("", report.before);
    EXPECT_EQ(kShortRead, report.code);
    EXPECT_EQ(100, run.status) << bytes.size();
  }
}

TEST(Reader, DataRecordLengthFollowsItsCount) {
  struct Case {
    unsigned count;
    std::size_t dataBytes;  // in the record's text
    std::uint8_t length;
  };
  // The count covers three address bytes, the data and the checksum, so the length is the count
  // less 4, taken in one byte: 0xFF gives 251 and 0x00 wraps round to 252. Counts 1 to 3 would
  // wrap to 253 to 255, but must give a record without data.
  constexpr Case cases[] = {{0x04, 0, 0}, {0x05, 1, 1}, {0xFF, 251, 251}, {0x00, 252, 252},
                            {0x01, 0, 0}, {0x02, 0, 0}, {0x03, 0, 0}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> data = dataPattern(c.dataBytes);
    // The record after it is found only when the checksum was read too.
    Captured run = loadCaptured(
        image(s2RecordWithCount(c.count, 0x123456, data) + s2Record(0xABCDEF, {0x5A})));
    EXPECT_EQ("", run.output) << c.count;
    EXPECT_EQ(-1, run.status) << c.count;
    // Stops the test here when a record is missing, since the entries read below would not come
    // from this load.
    ASSERT_EQ(2, imageFile.recordCount) << c.count;
    EXPECT_EQ(0x123456u, imageFile.records[0].address);
    EXPECT_EQ(c.length, imageFile.records[0].length) << c.count;
    EXPECT_EQ(0xABCDEFu, imageFile.records[1].address);
    EXPECT_EQ(1, imageFile.records[1].length);
    EXPECT_EQ(bytesOf(data) + "\x5A", storedData()) << c.count;
  }
}

TEST(Reader, BadChecksumWarnsOnceAndKeepsTheData) {
  // The middle record's checksum is wrong, yet its bytes must sit between those of its neighbours
  // and the load must go on to the third record.
  Captured run = loadCaptured(
      image(s2Record(0x00, {1, 2}) + s2Record(0x02, {3, 4}, false) + s2Record(0x04, {5})));
  EXPECT_EQ("WARNING: Checksum Error\n", run.output);
  EXPECT_EQ(-1, run.status);
  EXPECT_EQ(3, imageFile.recordCount);
  EXPECT_EQ(2, imageFile.records[1].length);
  EXPECT_EQ("\x01\x02\x03\x04\x05", storedData());
}

TEST(Reader, IllegalHexCharEndsTheLoadWithItsLine) {
  // 92 characters: count at 2, address at 4 to 9, data at 10 to 89, checksum at 90.
  std::string record = s2Record(0x1000, dataPattern(40));
  struct Case {
    std::string records;
    std::string output;
  };
  // Lower-case a to f are refused like any other character. With two bad characters the first one
  // in the file is reported, and a checksum warning from an earlier record stays ahead of the
  // message. Where the text stops right after a bad digit, that digit is reported and not a short
  // read. The last three cases show that the count digits of S1 and S8 records are checked too.
  const Case cases[] = {
      {withCharAt(record, 2, 'a'), "Illegal Hex char a\n"},
      {withCharAt(record, 4, 'g'), "Illegal Hex char g\n"},
      {withCharAt(record, 9, 'f'), "Illegal Hex char f\n"},
      {withCharAt(record, 11, 'a'), "Illegal Hex char a\n"},
      {withCharAt(record, 89, 'e'), "Illegal Hex char e\n"},
      {withCharAt(record, 90, 'x'), "Illegal Hex char x\n"},
      {withCharAt(record, 91, '\0'), std::string("Illegal Hex char \0\n", 19)},
      {withCharAt(record, 91, '\n'), "Illegal Hex char \n\n"},
      {withCharAt(withCharAt(record, 20, 'G'), 91, 'h'), "Illegal Hex char G\n"},
      {s2Record(0, {1}, false) + withCharAt(record, 89, 'b'),
       "WARNING: Checksum Error\nIllegal Hex char b\n"},
      {withCharAt(record, 9, 'g').substr(0, 10), "Illegal Hex char g\n"},
      {"S1Z0", "Illegal Hex char Z\n"},
      {"S10z", "Illegal Hex char z\n"},
      {"S8a0", "Illegal Hex char a\n"},
  };
  for (const Case& c : cases) {
    Captured run = loadCaptured(image(c.records));
    EXPECT_EQ(c.output, run.output) << c.records;
    EXPECT_EQ(kIllegalHexStatus, run.status) << c.records;
  }
}

TEST(Reader, UnknownRecordTypeWarnsAndTheNextByteIsALeadByte) {
  struct Case {
    std::string records;
    std::string output;
    std::int32_t recordCount;
  };
  // Only the type and the two count digits are consumed; the count does not make the loader skip
  // anything. After S105 the S of the next record is therefore a lead byte, while in S1050102 the
  // 0 after the count takes that place and ends the load before the S2 record. The last case shows
  // that the file may end right after the count.
  const Case cases[] = {
      {"S105" + s2Record(0x10, {7}), "Unknown Record S1\n", 1},
      {"S9FF" + std::string("S300") + s2Record(0x10, {7}), "Unknown Record S9\nUnknown Record S3\n",
       1},
      {"S1050102" + s2Record(0x10, {7}), "Unknown Record S1\n", 0},
      {s2Record(0x10, {7}) + "S100", "Unknown Record S1\n", 1},
  };
  for (const Case& c : cases) {
    Captured run = loadCaptured(image(c.records));
    EXPECT_EQ(c.output, run.output) << c.records;
    EXPECT_EQ(-1, run.status) << c.records;
    EXPECT_EQ(c.recordCount, imageFile.recordCount) << c.records;
  }
}

TEST(Reader, TextRecordsFillDateAndVersion) {
  const std::string chars32 = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  const std::string chars256 = [] {
    std::string text;
    for (int i = 0; i < 256; ++i) text += static_cast<char>('a' + i % 26);
    return text;
  }();
  struct Case {
    std::string records;
    std::string date;     // all 18 bytes
    std::string version;  // all 8 bytes
  };
  const std::string noDate(18, '\0'), noVersion(8, '\0');
  // Here the count is the number of characters alone, with no address or checksum: 0x12 is 18, and
  // 00 stands for 256. Characters beyond the field's capacity are read but dropped. A shorter
  // second record overwrites only its own length, so BB leaves 16 of the earlier A characters. The
  // characters are taken raw, so an S2, a zero or a line feed among them starts or ends nothing.
  const Case cases[] = {
      {"S412" + chars32.substr(0, 18), chars32.substr(0, 18), noVersion},
      {"S40512345", "12345" + std::string(13, '\0'), noVersion},
      {"S420" + chars32, chars32.substr(0, 18), noVersion},
      {"S400" + chars256, chars256.substr(0, 18), noVersion},
      {"S412" + std::string(18, 'A') + "S402BB", "BB" + std::string(16, 'A'), noVersion},
      {std::string("S404S2\0\n", 8), std::string("S2\0\n", 4) + std::string(14, '\0'), noVersion},
      {"S508V1.23 xy", noDate, "V1.23 xy"},
      {"S503V12", noDate, std::string("V12\0\0\0\0\0", 8)},
      {"S50C" + chars32.substr(0, 12), noDate, chars32.substr(0, 8)},
      {"S500" + chars256, noDate, chars256.substr(0, 8)},
  };
  for (const Case& c : cases) {
    // The data record after them is found only when every character was taken.
    Captured run = loadCaptured(image(c.records + s2Record(0, {1})));
    EXPECT_EQ("", run.output) << c.records;
    EXPECT_EQ(c.date, dateText()) << c.records;
    EXPECT_EQ(c.version, versionText()) << c.records;
    EXPECT_EQ(1, imageFile.recordCount) << c.records;
  }
}

TEST(Reader, TrailerIsTheS8RecordAndEverythingAfterIt) {
  std::string allBytes;
  // Since 7 is odd, the low byte of i * 7 runs through all 256 values, zero and line feed
  // included.
  for (int i = 0; i < 1000; ++i) allBytes += static_cast<char>(i * 7);
  std::string longTail;
  // The period of 251 does not divide a power of two, so a block of such a size that is lost or
  // repeated changes the text.
  for (int i = 0; i < 300000; ++i) longTail += static_cast<char>(i % 251);
  struct Case {
    std::string before;  // records before the S8 record
    std::string trailer;
    std::int32_t recordCount;
  };
  // The trailer starts with the S8 characters themselves, so S803 alone has length 4, and its
  // count does not limit what follows. S2 and S4 records inside it are kept as bytes: the record
  // count stays 1 and the date stays empty.
  const Case cases[] = {
      {"", "S803", 0},
      {s2Record(0, {1}), "S81F" + allBytes, 1},
      {s2Record(0, {1}), "S800" + s2Record(0x20, {1, 2, 3}) + "S412" + std::string(18, 'd'), 1},
      {"", "S8FF" + longTail, 0},
  };
  for (const Case& c : cases) {
    Captured run = loadCaptured(image(c.before + c.trailer));
    EXPECT_EQ("", run.output);
    EXPECT_EQ(-1, run.status);
    EXPECT_EQ(static_cast<std::int32_t>(c.trailer.size()), imageFile.Trailer.length);
    // Compares with EXPECT_TRUE so that a failure prints 40 characters and not two strings of
    // 300000.
    EXPECT_TRUE(c.trailer == trailer()) << c.trailer.substr(0, 40);
    EXPECT_EQ(c.recordCount, imageFile.recordCount);
    EXPECT_EQ(std::string(kDateCapacity, '\0'), dateText());
  }
}

TEST(Reader, ALookCountsTheTrailerFromAFileOrAPipeAndKeepsNone) {
  std::string before = image(s2Record(0, {1, 2}));
  std::string bytes = before + "S81F" + std::string(300000, 't');
  std::string path = writeTempFile(bytes);
  // Both ways of loading must give the same findings, though a pipe has no size to ask for and
  // must be read to its end.
  const std::function<Captured()> loads[] = {
      [&] {
        return runCaptured([&] {
          int fd = open(path.c_str(), O_RDONLY);
          loadImage(fd, LoadMessages::shown, TrailerUse::counted);
          closeFile(fd);
        });
      },
      [&] { return loadCapturedThroughPipe(bytes, LoadMessages::shown, 65536); },
  };
  for (const auto& load : loads) {
    Captured run = load();
    EXPECT_EQ("", run.output);
    EXPECT_EQ(-1, run.status);
    EXPECT_EQ(0, imageFile.Trailer.length);
    EXPECT_EQ(nullptr, imageFile.Trailer.bytes);
    EXPECT_EQ(LoadEnd::trailer, imageFile.findings.end);
    // The end offset is that of the S8 record's first character, while the file size still
    // includes the whole trailer.
    EXPECT_EQ(before.size(), imageFile.findings.endOffset);
    EXPECT_EQ(bytes.size(), imageFile.findings.fileSize);
    EXPECT_EQ("\x01\x02", storedData());
  }
  unlink(path.c_str());
}

TEST(Reader, AStreamsRestIsCountedUpToATrailersLengthAndNeverKept) {
  // /dev/zero stops the records at its first byte after the header and never
  // ends: the count stops past the longest trailer's length.
  Captured endless = runCaptured([] {
    int fd = open("/dev/zero", O_RDONLY);
    loadImage(fd, LoadMessages::kept, TrailerUse::counted);
    closeFile(fd);
  });
  FailureReport report = parseReport(endless.output);
  EXPECT_TRUE(report.wellFormed) << endless.output;
  EXPECT_EQ(kNoMemory, report.code);
  EXPECT_EQ(203, endless.status);
  EXPECT_EQ(LoadEnd::restTooLong, imageFile.findings.end);
  EXPECT_EQ(203, imageFile.findings.failureStatus);
  // The header takes the first zeros of the stream, so the byte that stops the records is the one
  // right behind it.
  EXPECT_EQ(kHeaderSize, imageFile.findings.endOffset);
  EXPECT_EQ(0u, imageFile.findings.endByte);
  EXPECT_EQ(0u, imageFile.findings.count);

  // A trailer to keep cannot come from a stream: nothing of it is read.
  Captured kept = runCaptured([] {
    int fd = open("/dev/zero", O_RDONLY);
    loadImage(fd, LoadMessages::shown, TrailerUse::kept);
    closeFile(fd);
  });
  report = parseReport(kept.output);
  EXPECT_TRUE(report.wellFormed) << kept.output;
  EXPECT_EQ(kNotRegularFile, report.code);
  // The load is refused before it reaches a record, so no reason for an end of the records is
  // noted.
  EXPECT_EQ(LoadEnd::none, imageFile.findings.end);
  EXPECT_EQ(0, imageFile.recordCount);
}

TEST(Reader, ARegularFileIsTheImageFromWhereItStands) {
  // A file handed over on standard input after another program has read its
  // first bytes: offsets and sizes count from there. (A file that the program
  // opens itself starts at its first byte and is never descriptor 0.)
  const std::string skipped(100, 'x');
  std::string bytes = image(s2Record(0, {1, 2}) + "\n" + "junk");
  std::string path = writeTempFile(skipped + bytes);
  for (TrailerUse use : {TrailerUse::kept, TrailerUse::counted}) {
    Captured run = runCaptured([&] {
      int fd = open(path.c_str(), O_RDONLY);
      lseek(fd, static_cast<off_t>(skipped.size()), SEEK_SET);
      // The duplicate shares its file position with fd, so standard input stands at byte 100 even
      // after fd is closed. runCaptured puts the real standard input back afterwards.
      dup2(fd, STDIN_FILENO);
      closeFile(fd);
      loadImage(STDIN_FILENO, LoadMessages::shown, use);
    });
    EXPECT_EQ(-1, run.status) << run.output;
    EXPECT_EQ(headerBlock(),
              std::string(reinterpret_cast<const char*>(imageFile.HeaderBlock), kHeaderSize));
    EXPECT_EQ(LoadEnd::otherByte, imageFile.findings.end);
    // The line feed stops the records, and it and the four letters of junk are the last 5 bytes.
    // An offset counted from the start of the file would be 100 higher.
    EXPECT_EQ(bytes.size() - 5, imageFile.findings.endOffset);
    EXPECT_EQ(bytes.size(), imageFile.findings.fileSize);
  }
  unlink(path.c_str());
}

// Records with no data, each with its index as address, reach the limit on records without using
// the data store.
std::string emptyRecords(unsigned count) {
  std::string records;
  for (unsigned i = 0; i < count; ++i) records += s2Record(i, {});
  return records;
}

TEST(Reader, ThousandRecordsLoadAndOneMoreIsTooMany) {
  Captured full = loadCaptured(image(emptyRecords(1000)));
  EXPECT_EQ("", full.output);
  EXPECT_EQ(-1, full.status);
  EXPECT_EQ(1000, imageFile.recordCount);
  EXPECT_EQ(999u, imageFile.records[999].address);

  Captured tooMany = loadCaptured(image(emptyRecords(1001)));
  FailureReport report = parseReport(tooMany.output);
  EXPECT_TRUE(report.wellFormed) << tooMany.output;
  EXPECT_EQ(kImageTooLarge, report.code);
  EXPECT_EQ(201, tooMany.status);
}

TEST(Reader, DataStoreTakesExactly65536Bytes) {
  // 260 records of 252 bytes and one of 16 fill the store.
  std::string records, stored;
  // 260 * 252 is 65520, and the last 16 bytes bring it to 65536. The index as seed shifts the
  // pattern from one record to the next, so swapped records would show.
  for (unsigned i = 0; i <= 260; ++i) {
    std::vector<std::uint8_t> data = dataPattern(i < 260 ? 252 : 16, i);
    records += s2Record(i * 252, data);
    stored += bytesOf(data);
  }
  // A record without data still fits when the store is full, which makes 262 records; the same
  // record with one byte, below, must fail.
  Captured full = loadCaptured(image(records + s2Record(0xFFFFFF, {})));
  EXPECT_EQ("", full.output);
  EXPECT_EQ(-1, full.status);
  EXPECT_EQ(262, imageFile.recordCount);
  EXPECT_EQ(65536u, imageFile.storeFill);
  EXPECT_TRUE(stored == storedData());
  EXPECT_EQ(stored[0], static_cast<char>(imageFile.DataStore[0]));

  Captured tooMuch = loadCaptured(image(records + s2Record(0xFFFFFF, {0x77})));
  FailureReport report = parseReport(tooMuch.output);
  EXPECT_TRUE(report.wellFormed) << tooMuch.output;
  EXPECT_EQ(kImageTooLarge, report.code);
  EXPECT_EQ(201, tooMuch.status);
}

TEST(Reader, ALoadTakesNothingFromTheLastFillOfAnEarlierOne) {
  // Two images loaded in one run, the model emptied between them but not
  // the text that the first load read.
  std::string first = image(s2Record(0x10, dataPattern(40))) + "S803";
  std::string header(kHeaderSize, 'h');
  // This image is shorter than the first, so bytes of the first load may still lie in memory
  // behind its end. A record or trailer found there would show in the checks below.
  std::string second = header + s2Record(0x20, {1, 2});
  std::string firstPath = writeTempFile(first), secondPath = writeTempFile(second);
  Captured run = runCaptured([&] {
    for (const std::string& path : {firstPath, secondPath}) {
      // The trailer is freed before its pointer is cleared; in the first round the pointer is
      // null, which free accepts. storeFill is left alone, so the load itself has to start the
      // data store afresh for the check on storedData to hold.
      std::free(imageFile.Trailer.bytes);
      imageFile.Trailer = {0, nullptr};
      imageFile.recordCount = 0;
      int fd = open(path.c_str(), O_RDONLY);
      loadImage(fd, LoadMessages::shown);
      closeFile(fd);
    }
  });
  unlink(firstPath.c_str());
  unlink(secondPath.c_str());
  EXPECT_EQ("", run.output);
  EXPECT_EQ(-1, run.status);
  EXPECT_EQ(header, std::string(reinterpret_cast<const char*>(imageFile.HeaderBlock), kHeaderSize));
  ASSERT_EQ(1, imageFile.recordCount);
  EXPECT_EQ(0x20u, imageFile.records[0].address);
  EXPECT_EQ("\x01\x02", storedData());
  EXPECT_EQ("", trailer());
}

// A directory can be opened for reading, so the failure comes only with the first read. The
// report's code and the exit status must be the same number.
TEST(Reader, RefusedReadEndsWithTheSystemsCode) {
  Captured run = runCaptured([] {
    // Read as a stream, as a look reads what it is handed (a kept trailer
    // would refuse it before any read).
    int directory = open("/", O_RDONLY | O_DIRECTORY);
    loadImage(directory, LoadMessages::shown, TrailerUse::counted);
    closeFile(directory);
  });
  FailureReport report = parseReport(run.output);
  EXPECT_TRUE(report.wellFormed) << run.output;
  EXPECT_EQ(5u, report.code);
  EXPECT_EQ(5, run.status);
}

}  // namespace
