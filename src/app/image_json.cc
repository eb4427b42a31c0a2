#include "app/image_json.h"

#include "console/failure.h"
#include "console/json_text.h"
#include "console/output.h"
#include "drives/listing_json.h"
#include "image/image.h"

namespace {

void put(std::string_view text) {
  writeText(text);
  checkIo();
}

void putNumber(std::string_view member, std::uint64_t value) {
  put(member);
  writeJsonNumber(value);
  checkIo();
}

void putBytes(std::string_view member, const void* bytes, std::size_t count) {
  put(member);
  writeJsonString(bytes, count);
  checkIo();
}

void putRecordType(const Finding& finding) {
  put(finding.recordType == '4' ? ",\"record_type\":\"S4\"" : ",\"record_type\":\"S5\"");
}

constexpr std::string_view kRegionNames[] = {"\"drive_table\"", "\"names\"", "\"menu_texts\""};

void writeFindingJson(const Finding& finding, const LoadFindings& findings) {
  switch (finding.kind) {
    case FindingKind::checksum:
      putNumber("{\"kind\":\"checksum\",\"offset\":", finding.offset);
      putNumber(",\"record\":", finding.record);
      putNumber(",\"found\":", finding.byte);
      putNumber(",\"expected\":", finding.expected);
      break;
    case FindingKind::unknownRecord:
      putNumber("{\"kind\":\"unknown_record\",\"offset\":", finding.offset);
      putBytes(",\"type\":", &finding.byte, 1);
      break;
    case FindingKind::countWithoutData:
      putNumber("{\"kind\":\"count_without_data\",\"offset\":", finding.offset);
      putNumber(",\"record\":", finding.record);
      putNumber(",\"count\":", finding.byte);
      break;
    case FindingKind::textCut:
    case FindingKind::textPadded:
      put(finding.kind == FindingKind::textCut ? "{\"kind\":\"text_cut\""
                                               : "{\"kind\":\"text_padded\"");
      putNumber(",\"offset\":", finding.offset);
      putRecordType(finding);
      putNumber(",\"characters\":", finding.characters);
      putNumber(",\"kept\":", finding.recordType == '4' ? kDateCapacity : kVersionCapacity);
      break;
    case FindingKind::textRepeated:
    case FindingKind::textAfterData:
      put(finding.kind == FindingKind::textRepeated ? "{\"kind\":\"text_repeated\""
                                                    : "{\"kind\":\"text_after_data\"");
      putNumber(",\"offset\":", finding.offset);
      putRecordType(finding);
      break;
    case FindingKind::textMissing:
      put("{\"kind\":\"text_missing\"");
      putRecordType(finding);
      break;
    case FindingKind::earlyStop:
      putNumber("{\"kind\":\"early_stop\",\"offset\":", finding.offset);
      putNumber(",\"byte\":", finding.byte);
      putNumber(",\"left_out\":", findings.fileSize - finding.offset);
      break;
    case FindingKind::shortData:
      putNumber("{\"kind\":\"short_data\",\"data_bytes\":", finding.offset);
      put(",\"before\":");
      put(kRegionNames[finding.region]);
      break;
  }
  put("}");
}

bool isWarning(const Finding& finding) {
  return finding.kind == FindingKind::checksum || finding.kind == FindingKind::unknownRecord;
}

// member, then an array of the kept findings, or of the warnings among them.
void writeFindingsJson(std::string_view member, const LoadFindings& findings, bool warningsOnly) {
  put(member);
  put("[");
  bool first = true;
  for (std::uint32_t i = 0; i < keptFindings(findings); ++i) {
    if (warningsOnly && !isWarning(findings.items[i])) continue;
    if (!first) put(",");
    first = false;
    writeFindingJson(findings.items[i], findings);
  }
  put("]");
}

void writeHead(std::string_view image) {
  putBytes("{\"format\":1,\"image\":", image.data(), image.size());
}

void writeErrorAndEnd(const ImageOutcome& outcome, const LoadFindings& findings) {
  if (outcome.status != 0) {
    putNumber(",\"error\":{\"status\":", static_cast<std::uint64_t>(outcome.status));
    putBytes(",\"message\":", outcome.what.bytes, outcome.what.length);
    if (outcome.atOffset) putNumber(",\"offset\":", findings.endOffset);
    put("}");
  }
  put("}");
  endLine();
  checkIo();
}

}  // namespace

void writeListObject(std::string_view image, const ImageOutcome& outcome,
                     const LoadFindings& findings) {
  writeHead(image);
  if (outcome.status == 0) {
    putBytes(",\"date\":", imageFile.DateText, kDateCapacity);
    putBytes(",\"version\":", imageFile.VersionText, kVersionCapacity);
    put(",");
    writeDrivesJson();
  }
  writeFindingsJson(",\"warnings\":", findings, true);
  writeErrorAndEnd(outcome, findings);
}

void writeCheckObject(std::string_view image, const ImageOutcome& outcome,
                      const LoadFindings& findings) {
  writeHead(image);
  writeFindingsJson(",\"findings\":", findings, false);
  putNumber(",\"finding_count\":", findings.count);
  writeErrorAndEnd(outcome, findings);
}
