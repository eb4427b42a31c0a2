/*
 * Loads images built in memory with faults at known places, then checks that the findings left in
 * the global imageFile name the right kind, offset, record and bytes. Offsets count from the start
 * of the image, so they include the 512-byte header. One table holds loads that finish, another
 * loads that fail, and each image goes through several ways of loading so that the result cannot
 * depend on how the bytes arrive. The checks must read imageFile before the next load, which
 * replaces its findings.
 */
#include "image/findings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/reader.h"
#include "support/capture.h"
#include "support/image_bytes.h"

namespace {

// The two hex digits after S4 or S5 count the characters that follow: 0x12 is the 18 of the date.
// The whole text takes 4 + 18 = 22 bytes and the version 4 + 8 = 12, which kFirstRecord adds to
// the header. Changing either text moves every expected offset.
const std::string kDate = "S412" + std::string("12/03/91 14:07:55 ");
const std::string kVersion = "S508V2.31.07";
constexpr std::uint64_t kFirstRecord = 512 + 22 + 12;

std::string texts() { return kDate + kVersion; }

// A finding as a test expects it: the members that its kind uses.
struct Expected {
  // Members left at zero are compared too, so a finding that fills a member its kind does not use
  // fails the test.
  FindingKind kind;
  std::uint64_t offset;
  std::uint32_t record = 0;
  std::uint8_t byte = 0;
  std::uint8_t expected = 0;
  char recordType = 0;
  std::uint16_t characters = 0;
};

struct Case {
  const char* what;
  std::string records;          // after the header
  std::vector<Expected> found;  // in the order found
  LoadEnd end;
  std::uint64_t endOffset;
  std::string shown;  // what the dialogue shows meanwhile
};

// The seed sets both address and data, so the same size and seed with good false gives a record
// that differs only in its checksum. Sixteen data bytes make 44 characters: S2, two for the count,
// six for the address, 32 for the data and two for the checksum.
std::string record(unsigned size, unsigned seed = 0, bool good = true) {
  return s2Record(0x1000 * (seed + 1), dataPattern(size, seed), good);
}

unsigned checksumOf(const std::string& text) {
  return static_cast<unsigned>(std::stoul(text.substr(text.size() - 2), nullptr, 16));
}

void expectFindings(const Case& c, const Captured& run, const char* path) {
  const LoadFindings& findings = imageFile.findings;
  // Stops here on a different count, since the loop below indexes both lists by the same number.
  ASSERT_EQ(c.found.size(), findings.count) << c.what << path;
  for (std::size_t i = 0; i < c.found.size(); ++i) {
    const Finding& f = findings.items[i];
    const Expected& e = c.found[i];
    EXPECT_EQ(e.kind, f.kind) << c.what << path << i;
    EXPECT_EQ(e.offset, f.offset) << c.what << path << i;
    EXPECT_EQ(e.record, f.record) << c.what << path << i;
    EXPECT_EQ(e.byte, f.byte) << c.what << path << i;
    EXPECT_EQ(e.expected, f.expected) << c.what << path << i;
    EXPECT_EQ(e.recordType, f.recordType) << c.what << path << i;
    EXPECT_EQ(e.characters, f.characters) << c.what << path << i;
  }
  EXPECT_EQ(c.end, findings.end) << c.what << path;
  EXPECT_EQ(0, findings.failureStatus) << c.what << path;
  EXPECT_EQ(c.endOffset, findings.endOffset) << c.what << path;
  // The size covers the whole image even when the load ends early, as at the trailer, where bytes
  // still follow.
  EXPECT_EQ(512 + c.records.size(), findings.fileSize) << c.what << path;
  EXPECT_EQ(c.shown, run.output) << c.what << path;
}

TEST(Findings, EachThingTheLoadPassesOverIsNotedWhereItLies) {
  const std::string one = record(16, 1);
  const std::string bad = record(16, 2, false);
  const std::string good = record(16, 2);
  const std::string countTwo = s2RecordWithCount(2, 0x20, {});
  const std::uint64_t second = kFirstRecord + one.size();
  // Record numbers start at 1, and 0 means that the finding names none. An unknown record is
  // passed over for four characters only: its count 05 is not followed, so the good record right
  // behind it still loads. A text count of 00 stands for 256 characters, which makes that last
  // text 260 bytes long. One text can give several findings at the same offset, in the order cut
  // or padded, repeated, after data.
  const Case cases[] = {
      {"clean", texts() + one + good, {}, LoadEnd::endOfFile, 512 + 34 + 2 * one.size(), ""},
      {"checksum",
       texts() + one + bad,
       {{FindingKind::checksum, second, 2, static_cast<std::uint8_t>(checksumOf(bad)),
         static_cast<std::uint8_t>(checksumOf(good))}},
       LoadEnd::endOfFile,
       second + bad.size(),
       "WARNING: Checksum Error\n"},
      {"unknown record",
       texts() + one + "S105" + good,
       {{FindingKind::unknownRecord, second, 0, '1'}},
       LoadEnd::endOfFile,
       second + 4 + good.size(),
       "Unknown Record S1\n"},
      {"count without data",
       texts() + countTwo + one,
       {{FindingKind::countWithoutData, kFirstRecord, 1, 2}},
       LoadEnd::endOfFile,
       kFirstRecord + countTwo.size() + one.size(),
       ""},
      {"texts cut, padded, repeated, after data, missing",
       "S414" + std::string(20, 'd') + one + "S5" + hexByte(5) + "V2.31" + "S4" + hexByte(0) +
           std::string(256, 'e'),
       {{FindingKind::textCut, 512, 0, 0, 0, '4', 20},
        {FindingKind::textPadded, 512 + 24 + one.size(), 0, 0, 0, '5', 5},
        {FindingKind::textAfterData, 512 + 24 + one.size(), 0, 0, 0, '5', 5},
        {FindingKind::textCut, 512 + 24 + one.size() + 9, 0, 0, 0, '4', 256},
        {FindingKind::textRepeated, 512 + 24 + one.size() + 9, 0, 0, 0, '4', 256},
        {FindingKind::textAfterData, 512 + 24 + one.size() + 9, 0, 0, 0, '4', 256}},
       LoadEnd::endOfFile,
       512 + 24 + one.size() + 9 + 260,
       ""},
      {"no texts at all",
       one,
       {{FindingKind::textMissing, 0, 0, 0, 0, '4', 0},
        {FindingKind::textMissing, 0, 0, 0, 0, '5', 0}},
       LoadEnd::endOfFile,
       512 + one.size(),
       ""},
      {"early stop",
       texts() + one + "\r\n" + good,
       {{FindingKind::earlyStop, second, 0, '\r'}},
       LoadEnd::otherByte,
       second,
       ""},
      {"trailer", texts() + one + "S804\r\nS2xx", {}, LoadEnd::trailer, second, ""},
  };
  for (const Case& c : cases) {
    expectFindings(c, loadCaptured(headerBlock() + c.records), "");
    expectFindings(c, loadCapturedExactly(headerBlock() + c.records), " (exactly)");
    // Pieces of 1 and 7 bytes split records and even pairs of hex digits between reads.
    for (std::size_t piece : {1, 7, 1000}) {
      expectFindings(c,
                     loadCapturedThroughPipe(headerBlock() + c.records, LoadMessages::shown, piece),
                     " (pipe)");
    }
    // Withholding the messages must not lose the findings.
    Captured quiet = loadCaptured(headerBlock() + c.records, LoadMessages::kept);
    EXPECT_EQ("", quiet.output) << c.what;
    EXPECT_EQ(c.found.size(), imageFile.findings.count) << c.what;
  }
}

TEST(Findings, TheLoadsOwnFailuresAreNotedWhereTheyLie) {
  struct Failure {
    const char* what;
    std::string bytes;
    int status;
    LoadEnd end;
    std::uint64_t offset;
    std::uint8_t byte;
    std::uint32_t record;
    std::string shown;
  };
  const std::string one = record(16, 1);
  std::string manyRecords = headerBlock() + texts();
  // Records without data are 12 characters each, so the limit on records is reached before the one
  // on data.
  for (unsigned i = 0; i < 1001; ++i) manyRecords += s2Record(i, {});
  std::string tooMuchData = headerBlock() + texts();
  // 260 records of 252 bytes hold 65,520 bytes and still fit; the 261st would make 65,772 and is
  // refused at its first character, 260 * 516 past the first record.
  for (unsigned i = 0; i < 261; ++i) tooMuchData += record(252, i);
  std::string illegal = headerBlock() + texts() + one;
  // Ten characters of type, count and address come before the data, so this spoils the first digit
  // of the third data byte.
  illegal[kFirstRecord + 14] = 'g';
  const Failure cases[] = {
      {"illegal hex", illegal, 65, LoadEnd::illegalHex, kFirstRecord + 14, 'g', 0,
       "Illegal Hex char g\n"},
      {"illegal count", headerBlock() + texts() + "S2x0", 65, LoadEnd::illegalHex, kFirstRecord + 2,
       'x', 0, "Illegal Hex char x\n"},
      {"cut record", headerBlock() + texts() + one.substr(0, 20), 100, LoadEnd::endsEarly,
       kFirstRecord + 20, 0, 0, ""},
      {"short header", std::string(100, 'h'), 100, LoadEnd::endsEarly, 100, 0, 0, ""},
      {"header alone", headerBlock(), 100, LoadEnd::endsEarly, 512, 0, 0, ""},
      {"1001 records", manyRecords, 201, LoadEnd::tooManyRecords, kFirstRecord + 1000 * 12, 0, 1001,
       ""},
      {"too much data", tooMuchData, 201, LoadEnd::tooMuchData, kFirstRecord + 260 * 516, 0, 261,
       ""},
  };
  for (const Failure& c : cases) {
    for (bool exactly : {false, true}) {
      Captured run = exactly ? loadCapturedExactly(c.bytes) : loadCaptured(c.bytes);
      const LoadFindings& findings = imageFile.findings;
      EXPECT_EQ(c.status, run.status) << c.what;
      EXPECT_EQ(c.status, findings.failureStatus) << c.what;
      EXPECT_EQ(c.end, findings.end) << c.what;
      EXPECT_EQ(c.offset, findings.endOffset) << c.what << exactly;
      EXPECT_EQ(c.byte, findings.endByte) << c.what;
      EXPECT_EQ(c.record, findings.endRecord) << c.what;
      // Only the cases with status 65 state their output; for the others shown is left empty and
      // not compared.
      if (c.status == 65) {
        EXPECT_EQ(c.shown, run.output) << c.what;
      }
    }
    Captured quiet = loadCaptured(c.bytes, LoadMessages::kept);
    EXPECT_EQ(c.status, quiet.status) << c.what;
    if (c.status == 65) {
      EXPECT_EQ("", quiet.output) << c.what;
    }
    Captured piped = loadCapturedThroughPipe(c.bytes);
    const LoadFindings& findings = imageFile.findings;
    EXPECT_EQ(c.status, piped.status) << c.what << " (pipe)";
    EXPECT_EQ(c.end, findings.end) << c.what << " (pipe)";
    EXPECT_EQ(c.offset, findings.endOffset) << c.what << " (pipe)";
    EXPECT_EQ(c.byte, findings.endByte) << c.what << " (pipe)";
    EXPECT_EQ(c.record, findings.endRecord) << c.what << " (pipe)";
    if (c.status == 65) {
      EXPECT_EQ(c.shown, piped.output) << c.what << " (pipe)";
    }
  }
}

TEST(Findings, AFullRecordOfFindingsGoesOnCounting) {
  std::string records = texts();
  // Each S1FF is one finding of four characters, as the count FF is not followed.
  for (unsigned i = 0; i < kMaxFindings + 10; ++i) records += "S1FF";
  Captured run = loadCaptured(headerBlock() + records, LoadMessages::kept);
  // A load that returns without failing gives status -1 here, while failureStatus in the findings
  // is then 0.
  ASSERT_EQ(-1, run.status);
  EXPECT_EQ(kMaxFindings + 10, imageFile.findings.count);
  EXPECT_EQ(kMaxFindings, keptFindings(imageFile.findings));
  // The last kept item is the finding numbered kMaxFindings, which shows that the earliest are
  // kept and the ten later ones are counted without overwriting them.
  EXPECT_EQ(kFirstRecord + 4 * (kMaxFindings - 1),
            imageFile.findings.items[kMaxFindings - 1].offset);
}

}  // namespace
