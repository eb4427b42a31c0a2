#include "app/finding_text.h"

#include "console/output.h"
#include "image/image.h"

namespace {

void appendHexByte(Text& text, std::uint8_t byte) { appendText(text, hexDigits(byte, 2).view()); }

// "byte N" and, for an S2 record, ", record K".
void appendPlace(Text& text, std::uint64_t offset, std::uint32_t record) {
  appendText(text, "byte ");
  appendDecimal(text, offset);
  // Records count from 1, so 0 means that there is no record to name.
  if (record != 0) {
    appendText(text, ", record ");
    appendDecimal(text, record);
  }
  appendText(text, ": ");
}

// "S4" or "S5", and its field's capacity.
void appendTextRecord(Text& text, const Finding& finding) {
  appendText(text, "S");
  appendText(text, {&finding.recordType, 1});
}

unsigned capacityOf(const Finding& finding) {
  // Any type but 4 is treated as S5, so only findings about S4 and S5 records may come here.
  return finding.recordType == '4' ? kDateCapacity : kVersionCapacity;
}

// Indexed by finding.region, which must stay within 0 to 2; kRegionNames in image_json.cc lists
// the same regions in the same order.
constexpr const char* kRegions[] = {"the drive table", "the names", "the menu texts"};

}  // namespace

void appendShownByte(Text& text, std::uint8_t byte) {
  // The space is left out of the quoted range: the byte 0x67 gives "g", a space gives 0x20 and a
  // quotation mark 0x22.
  if (byte > 0x20 && byte < 0x7F && byte != '"') {
    char quoted[3] = {'"', static_cast<char>(byte), '"'};
    appendText(text, {quoted, 3});
  } else {
    appendText(text, "0x");
    appendHexByte(text, byte);
  }
}

Text describeFinding(const Finding& finding, const LoadFindings& findings) {
  Text text;
  if (finding.kind != FindingKind::textMissing && finding.kind != FindingKind::shortData &&
      finding.kind != FindingKind::controlByte) {
    appendPlace(text, finding.offset, finding.record);
  }
  switch (finding.kind) {
    case FindingKind::checksum:
      appendText(text, "checksum ");
      appendHexByte(text, finding.byte);
      appendText(text, ", expected ");
      appendHexByte(text, finding.expected);
      break;
    case FindingKind::unknownRecord:
      appendText(text, "unknown record type ");
      appendShownByte(text, finding.byte);
      break;
    case FindingKind::countWithoutData:
      appendText(text, "count ");
      appendHexByte(text, finding.byte);
      appendText(text, " carries no data; a save writes count 04");
      break;
    case FindingKind::textCut:
    case FindingKind::textPadded:
      appendTextRecord(text, finding);
      appendText(text, " record of ");
      appendDecimal(text, finding.characters);
      appendText(text, finding.kind == FindingKind::textCut
                           ? " characters, of which the image keeps "
                           : " characters, short of the ");
      appendDecimal(text, capacityOf(finding));
      if (finding.kind == FindingKind::textPadded) appendText(text, " that the image keeps");
      break;
    case FindingKind::textRepeated:
      appendText(text, "another ");
      appendTextRecord(text, finding);
      appendText(text, " record, over the earlier one");
      break;
    case FindingKind::textAfterData:
      appendTextRecord(text, finding);
      appendText(text, " record after S2 records; a save writes it before them");
      break;
    case FindingKind::textMissing:
      appendText(text, "no ");
      appendTextRecord(text, finding);
      appendText(text, " record; a save writes one of ");
      appendDecimal(text, capacityOf(finding));
      appendText(text, " NUL bytes");
      break;
    case FindingKind::earlyStop:
      appendText(text, "the records stop at ");
      appendShownByte(text, finding.byte);
      appendText(text, "; the ");
      appendDecimal(text, findings.fileSize - finding.offset);
      appendText(text, " bytes from there on are left out");
      break;
    case FindingKind::shortData:
      appendText(text, "the data end after ");
      appendDecimal(text, finding.offset);
      appendText(text, " bytes, before the end of ");
      appendText(text, kRegions[finding.region]);
      break;
    case FindingKind::controlByte:
      appendText(text, finding.region == kNamesRegion ? "the name" : "the menu text");
      appendText(text, " of entry ");
      appendDecimal(text, finding.entry);
      appendText(text, " holds the control byte ");
      appendShownByte(text, finding.byte);
      appendText(text, " at position ");
      appendDecimal(text, finding.position);
      break;
  }
  return text;
}

Text describeLoadFailure(const LoadFindings& findings) {
  Text text;
  appendPlace(text, findings.endOffset, findings.endRecord);
  switch (findings.end) {
    case LoadEnd::illegalHex:
      appendText(text, "illegal hex character ");
      appendShownByte(text, findings.endByte);
      break;
    case LoadEnd::endsEarly:
      appendText(text, findings.endOffset < kHeaderSize    ? "the file ends inside its header"
                       : findings.endOffset == kHeaderSize ? "the file ends before its first record"
                                                           : "the file ends inside a record");
      break;
    case LoadEnd::tooManyRecords:
      appendText(text, "more than 1000 S2 records");
      break;
    case LoadEnd::tooMuchData:
      appendText(text, "more than 65536 data bytes");
      break;
    case LoadEnd::noMemory:
      appendText(text, "no memory for the S8 record and what follows it");
      break;
    case LoadEnd::restTooLong:
      appendText(text, "the records stop at ");
      appendShownByte(text, findings.endByte);
      appendText(text, "; more than ");
      appendDecimal(text, kMaxRestLength);
      appendText(text, " bytes from there on, too many to count");
      break;
    default:
      break;
  }
  return text;
}
