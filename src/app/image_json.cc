#include "app/image_json.h"

#include "console/failure.h"
#include "console/json_text.h"
#include "console/output.h"
#include "drives/listing_json.h"
#include "image/image.h"

namespace {

void putRecordType(const Finding& finding) {
  writeTextChecked(finding.recordType == '4' ? ",\"record_type\":\"S4\""
                                             : ",\"record_type\":\"S5\"");
}

constexpr std::string_view kRegionNames[] = {"\"drive_table\"", "\"names\"", "\"menu_texts\""};

void writeFindingJson(const Finding& finding, const LoadFindings& findings) {
  switch (finding.kind) {
    case FindingKind::checksum:
      putJsonNumber("{\"kind\":\"checksum\",\"offset\":", finding.offset);
      putJsonNumber(",\"record\":", finding.record);
      putJsonNumber(",\"found\":", finding.byte);
      putJsonNumber(",\"expected\":", finding.expected);
      break;
    case FindingKind::unknownRecord:
      putJsonNumber("{\"kind\":\"unknown_record\",\"offset\":", finding.offset);
      putJsonBytes(",\"type\":", &finding.byte, 1);
      break;
    case FindingKind::countWithoutData:
      putJsonNumber("{\"kind\":\"count_without_data\",\"offset\":", finding.offset);
      putJsonNumber(",\"record\":", finding.record);
      putJsonNumber(",\"count\":", finding.byte);
      break;
    case FindingKind::textCut:
    case FindingKind::textPadded:
      writeTextChecked(finding.kind == FindingKind::textCut ? "{\"kind\":\"text_cut\""
                                                            : "{\"kind\":\"text_padded\"");
      putJsonNumber(",\"offset\":", finding.offset);
      putRecordType(finding);
      putJsonNumber(",\"characters\":", finding.characters);
      putJsonNumber(",\"kept\":", finding.recordType == '4' ? kDateCapacity : kVersionCapacity);
      break;
    case FindingKind::textRepeated:
    case FindingKind::textAfterData:
      writeTextChecked(finding.kind == FindingKind::textRepeated ? "{\"kind\":\"text_repeated\""
                                                                 : "{\"kind\":\"text_after_data\"");
      putJsonNumber(",\"offset\":", finding.offset);
      putRecordType(finding);
      break;
    case FindingKind::textMissing:
      writeTextChecked("{\"kind\":\"text_missing\"");
      putRecordType(finding);
      break;
    case FindingKind::earlyStop:
      putJsonNumber("{\"kind\":\"early_stop\",\"offset\":", finding.offset);
      putJsonNumber(",\"byte\":", finding.byte);
      putJsonNumber(",\"left_out\":", findings.fileSize - finding.offset);
      break;
    case FindingKind::shortData:
      putJsonNumber("{\"kind\":\"short_data\",\"data_bytes\":", finding.offset);
      writeTextChecked(",\"before\":");
      writeTextChecked(kRegionNames[finding.region]);
      break;
    case FindingKind::controlByte:
      putJsonNumber("{\"kind\":\"control_byte\",\"entry\":", finding.entry);
      writeTextChecked(finding.region == kNamesRegion ? ",\"text\":\"name\""
                                                      : ",\"text\":\"menu\"");
      putJsonNumber(",\"position\":", finding.position);
      putJsonNumber(",\"byte\":", finding.byte);
      break;
  }
  writeTextChecked("}");
}

bool isWarning(const Finding& finding) {
  return finding.kind == FindingKind::checksum || finding.kind == FindingKind::unknownRecord;
}

// member, then an array of the kept findings, or of the warnings among them.
void writeFindingsJson(std::string_view member, const LoadFindings& findings, bool warningsOnly) {
  writeTextChecked(member);
  writeTextChecked("[");
  bool first = true;
  for (std::uint32_t i = 0; i < keptFindings(findings); ++i) {
    if (warningsOnly && !isWarning(findings.items[i])) continue;
    if (!first) writeTextChecked(",");
    first = false;
    writeFindingJson(findings.items[i], findings);
  }
  writeTextChecked("]");
}

// "findings" and "finding_count".
void writeAllFindings(const LoadFindings& findings) {
  writeFindingsJson(",\"findings\":", findings, false);
  putJsonNumber(",\"finding_count\":", findings.count);
}

void writeHead(std::string_view image) {
  putJsonBytes("{\"format\":1,\"image\":", image.data(), image.size());
}

void writeErrorAndEnd(const ImageOutcome& outcome, const LoadFindings& findings) {
  if (outcome.status != 0) {
    putJsonNumber(",\"error\":{\"status\":", static_cast<std::uint64_t>(outcome.status));
    putJsonBytes(",\"message\":", outcome.what.bytes, outcome.what.length);
    if (outcome.atOffset) putJsonNumber(",\"offset\":", findings.endOffset);
    writeTextChecked("}");
  }
  writeTextChecked("}");
  endLine();
  checkIo();
}

}  // namespace

void writeListObject(std::string_view image, const ImageOutcome& outcome,
                     const LoadFindings& findings) {
  writeHead(image);
  if (outcome.status == 0) {
    putJsonBytes(",\"date\":", imageFile.DateText, kDateCapacity);
    putJsonBytes(",\"version\":", imageFile.VersionText, kVersionCapacity);
    writeTextChecked(",");
    writeDrivesJson();
  }
  writeFindingsJson(",\"warnings\":", findings, true);
  writeAllFindings(findings);
  writeErrorAndEnd(outcome, findings);
}

void writeCheckObject(std::string_view image, const ImageOutcome& outcome,
                      const LoadFindings& findings) {
  writeHead(image);
  writeAllFindings(findings);
  writeErrorAndEnd(outcome, findings);
}
