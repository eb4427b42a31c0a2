/*
 * Checks, string for string, the sentences made for findings and for loads that stopped. No image
 * is loaded: the first test fills Finding objects by hand and gives them to describeFinding with
 * one LoadFindings that supplies the file size. The last test lets noteLoadEnd fill a
 * LoadFindings, which describeLoadFailure then turns into text. The byte test between them pins
 * the quoted or hex form that also turns up inside the longer sentences.
 */
#include "app/finding_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Finding finding(FindingKind kind, std::uint64_t offset, std::uint32_t record = 0,
                std::uint8_t byte = 0) {
  Finding f{};
  f.kind = kind;
  f.offset = offset;
  f.record = record;
  f.byte = byte;
  return f;
}

// type is the digit character after the S, so '4' means S4; it also decides which kept length, 18
// or 8, a sentence names.
Finding textFinding(FindingKind kind, std::uint64_t offset, char type, std::uint16_t characters) {
  Finding f = finding(kind, offset);
  f.recordType = type;
  f.characters = characters;
  return f;
}

TEST(FindingText, EachFindingSaysWhereAndWhat) {
  LoadFindings findings{};
  // Needed by the early stop case: 99176 - 1058 leaves the 98118 bytes that its sentence counts.
  findings.fileSize = 99176;
  Finding checksum = finding(FindingKind::checksum, 1046, 3, 0x3D);
  checksum.expected = 0x3C;
  // For shortData the offset counts data bytes and is no place in the file; region picks the part
  // named in the sentence.
  Finding shortNames = finding(FindingKind::shortData, 37000);
  shortNames.region = 1;
  // A control byte is placed by region, entry and position; the offset stays 0 and is not shown.
  Finding controlName = finding(FindingKind::controlByte, 0, 0, 0x1B);
  controlName.region = kNamesRegion;
  controlName.entry = 8;
  controlName.position = 15;
  Finding controlMenu = finding(FindingKind::controlByte, 0, 0, 0x7F);
  controlMenu.region = kMenuTextsRegion;
  controlMenu.entry = 0;
  controlMenu.position = 0;
  struct Case {
    Finding finding;
    std::string expected;
  };
  // Record 0 leaves the record number out of the sentence, while 3 and 5 are shown. Checksums and
  // counts are two hex digits without 0x; an unknown type takes the quoted or the 0x form.
  const Case cases[] = {
      {checksum, "byte 1046, record 3: checksum 3D, expected 3C"},
      {finding(FindingKind::unknownRecord, 2000, 0, '1'), "byte 2000: unknown record type \"1\""},
      {finding(FindingKind::unknownRecord, 2000, 0, '\n'), "byte 2000: unknown record type 0x0A"},
      {finding(FindingKind::unknownRecord, 2000, 0, '"'), "byte 2000: unknown record type 0x22"},
      {finding(FindingKind::countWithoutData, 3000, 5, 2),
       "byte 3000, record 5: count 02 carries no data; a save writes count 04"},
      {textFinding(FindingKind::textCut, 512, '4', 20),
       "byte 512: S4 record of 20 characters, of which the image keeps 18"},
      {textFinding(FindingKind::textPadded, 536, '5', 256),
       "byte 536: S5 record of 256 characters, short of the 8 that the image keeps"},
      {textFinding(FindingKind::textPadded, 512, '4', 5),
       "byte 512: S4 record of 5 characters, short of the 18 that the image keeps"},
      {textFinding(FindingKind::textRepeated, 600, '4', 18),
       "byte 600: another S4 record, over the earlier one"},
      {textFinding(FindingKind::textAfterData, 5000, '5', 8),
       "byte 5000: S5 record after S2 records; a save writes it before them"},
      {textFinding(FindingKind::textMissing, 0, '4', 0),
       "no S4 record; a save writes one of 18 NUL bytes"},
      {textFinding(FindingKind::textMissing, 0, '5', 0),
       "no S5 record; a save writes one of 8 NUL bytes"},
      {finding(FindingKind::earlyStop, 1058, 0, '\r'),
       "byte 1058: the records stop at 0x0D; the 98118 bytes from there on are left out"},
      {shortNames, "the data end after 37000 bytes, before the end of the names"},
      {controlName, "the name of entry 8 holds the control byte 0x1B at position 15"},
      {controlMenu, "the menu text of entry 0 holds the control byte 0x7F at position 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, describeFinding(c.finding, findings).view());
  }
}

TEST(FindingText, APrintableByteIsQuotedAndEveryOtherOneIsHex) {
  // The edges of the printable range, the blank and the quotation mark,
  // which a quoted form would make hard to read.
  struct Case {
    std::uint8_t byte;
    std::string expected;
  };
  const Case cases[] = {
      {0x00, "0x00"}, {0x1F, "0x1F"}, {' ', "0x20"},  {'!', "\"!\""}, {'"', "0x22"},
      {'#', "\"#\""}, {'~', "\"~\""}, {0x7F, "0x7F"}, {0x80, "0x80"}, {0xFF, "0xFF"},
  };
  for (const Case& c : cases) {
    // Starts empty for each case, since appendShownByte adds to what is there.
    Text shown;
    appendShownByte(shown, c.byte);
    // As an int the byte is printed as a number, not as a raw character.
    EXPECT_EQ(c.expected, shown.view()) << int{c.byte};
  }
}

TEST(FindingText, ALoadFailureSaysWhereTheLoadStopped) {
  struct Case {
    LoadEnd end;
    std::uint64_t offset;
    std::uint8_t byte;
    std::uint32_t record;
    std::string expected;
  };
  // The three endsEarly cases differ only in their offset, so that alone picks the wording: 100
  // lies inside the header, 512 is where the first record would begin, and 9000 is past that. The
  // limit in the restTooLong text is the largest 32-bit signed int.
  const Case cases[] = {
      {LoadEnd::illegalHex, 1580, 'g', 0, "byte 1580: illegal hex character \"g\""},
      {LoadEnd::illegalHex, 1580, 0xC3, 0, "byte 1580: illegal hex character 0xC3"},
      {LoadEnd::endsEarly, 100, 0, 0, "byte 100: the file ends inside its header"},
      {LoadEnd::endsEarly, 512, 0, 0, "byte 512: the file ends before its first record"},
      {LoadEnd::endsEarly, 9000, 0, 0, "byte 9000: the file ends inside a record"},
      {LoadEnd::tooManyRecords, 70000, 0, 1001,
       "byte 70000, record 1001: more than 1000 S2 records"},
      {LoadEnd::tooMuchData, 132000, 0, 261, "byte 132000, record 261: more than 65536 data bytes"},
      {LoadEnd::noMemory, 135000, 0, 0,
       "byte 135000: no memory for the S8 record and what follows it"},
      {LoadEnd::restTooLong, 512, 0, 0,
       "byte 512: the records stop at 0x00; more than 2147483647 bytes from there on, too many "
       "to count"},
  };
  for (const Case& c : cases) {
    LoadFindings findings{};
    noteLoadEnd(findings, c.end, c.offset, c.byte, c.record);
    EXPECT_EQ(c.expected, describeLoadFailure(findings).view());
  }
}

}  // namespace
