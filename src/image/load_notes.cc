#include "image/load_notes.h"

#include "console/failure.h"
#include "console/output.h"
#include "image/findings.h"
#include "image/image.h"
#include "image/reader.h"

namespace {

void show(ImageInput& input, const char* text) {
  if (!input.showMessages) return;
  writeText(text);
  checkIo();
}

void showLineEnd(ImageInput& input) {
  if (!input.showMessages) return;
  endLine();
  checkIo();
}

// Notes where and how the load fails, with the exit status that its failure
// gives; returns that status, with which the caller ends the load.
std::uint16_t noteLoadFailure(LoadEnd end, std::uint16_t status, std::uint64_t offset,
                              std::uint8_t byte = 0, std::uint32_t record = 0) {
  noteLoadEnd(imageFile.findings, end, offset, byte, record);
  imageFile.findings.failureStatus = static_cast<std::uint8_t>(status);
  return status;
}

// Value-initialised, so fields a kind does not use stay 0; record 0 then means no S2 record.
Finding findingAt(FindingKind kind, std::uint64_t offset) {
  Finding finding{};
  finding.kind = kind;
  finding.offset = offset;
  return finding;
}

// A finding about the S2 record just read, which records[] holds last.
Finding recordFinding(ImageInput& input, FindingKind kind, std::uint8_t byte) {
  Finding finding = findingAt(kind, input.recordStart);
  // The record is already counted, so recordCount is its number from 1.
  finding.record = static_cast<std::uint32_t>(imageFile.recordCount);
  finding.byte = byte;
  return finding;
}

void addTextFinding(FindingKind kind, std::uint64_t offset, char type, unsigned characters) {
  Finding finding = findingAt(kind, offset);
  finding.recordType = type;
  finding.characters = static_cast<std::uint16_t>(characters);
  addFinding(imageFile.findings, finding);
}

}  // namespace

void noteChecksumError(ImageInput& input, std::uint8_t found, std::uint8_t expected) {
  Finding finding = recordFinding(input, FindingKind::checksum, found);
  finding.expected = expected;
  addFinding(imageFile.findings, finding);
  show(input, "WARNING: Checksum Error");
  showLineEnd(input);
}

void noteUnknownRecord(ImageInput& input, std::uint8_t type) {
  Finding finding = findingAt(FindingKind::unknownRecord, input.recordStart);
  finding.byte = type;
  addFinding(imageFile.findings, finding);
  show(input, "Unknown Record S");
  if (input.showMessages) {
    writeChar(static_cast<char>(type));
    checkIo();
  }
  showLineEnd(input);
}

void noteCountWithoutData(ImageInput& input, std::uint8_t count) {
  addFinding(imageFile.findings, recordFinding(input, FindingKind::countWithoutData, count));
}

// One record can add up to three findings: cut or padded, repeated, and after data. With a
// capacity of 20, 25 characters count as cut, 12 as padded and 20 as neither.
void noteTextRecord(ImageInput& input, char type, unsigned characters, unsigned capacity) {
  LoadFindings& findings = imageFile.findings;
  std::uint32_t& seen = type == '4' ? findings.dateRecords : findings.versionRecords;
  if (characters > capacity)
    addTextFinding(FindingKind::textCut, input.recordStart, type, characters);
  if (characters < capacity) {
    addTextFinding(FindingKind::textPadded, input.recordStart, type, characters);
  }
  if (seen != 0) addTextFinding(FindingKind::textRepeated, input.recordStart, type, characters);
  if (imageFile.recordCount != 0) {
    addTextFinding(FindingKind::textAfterData, input.recordStart, type, characters);
  }
  // Counted only now, so that the repeat test above sees earlier records alone.
  ++seen;
}

void noteLoadEnded(ImageInput& input, LoadEnd end, std::uint8_t byte) {
  LoadFindings& findings = imageFile.findings;
  std::uint64_t offset = end == LoadEnd::endOfFile ? input.consumed : input.recordStart;
  if (end == LoadEnd::otherByte) {
    Finding finding = findingAt(FindingKind::earlyStop, offset);
    finding.byte = byte;
    addFinding(findings, finding);
  }
  noteLoadEnd(findings, end, offset, byte);
  if (findings.dateRecords == 0) addTextFinding(FindingKind::textMissing, 0, '4', 0);
  if (findings.versionRecords == 0) addTextFinding(FindingKind::textMissing, 0, '5', 0);
}

void stopAtIllegalHex(ImageInput& input, std::uint8_t c) {
  int status = noteLoadFailure(LoadEnd::illegalHex, kIllegalHexStatus, input.consumed - 1, c);
  show(input, "Illegal Hex char ");
  if (input.showMessages) {
    writeChar(static_cast<char>(c));
    checkIo();
  }
  showLineEnd(input);
  endProcess(status);
}

void recordShortRead(ImageInput& input) {
  // A failure already pending is the one that ends the load.
  if (pendingFailure != 0) return;
  pendingFailure = noteLoadFailure(LoadEnd::endsEarly, kShortRead, input.consumed);
}

void stopWithTooManyRecords(ImageInput& input) {
  fatalError(noteLoadFailure(LoadEnd::tooManyRecords, kImageTooLarge, input.recordStart, 0,
                             static_cast<std::uint32_t>(imageFile.recordCount) + 1));
}

void stopWithTooMuchData(ImageInput& input) {
  fatalError(noteLoadFailure(LoadEnd::tooMuchData, kImageTooLarge, input.recordStart, 0,
                             static_cast<std::uint32_t>(imageFile.recordCount)));
}

void stopWithTooLongRest(ImageInput& input, std::uint8_t byte) {
  fatalError(noteLoadFailure(LoadEnd::restTooLong, kNoMemory, input.recordStart, byte));
}

void stopWithoutMemory(ImageInput& input) {
  fatalError(noteLoadFailure(LoadEnd::noMemory, kNoMemory, input.recordStart));
}
