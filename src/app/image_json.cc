#include "app/image_json.h"

#include "console/failure.h"
#include "console/json_text.h"
#include "console/output.h"
#include "drives/listing_json.h"
#include "image/image.h"

namespace {

void putRecordType(JsonList& object, const Finding& finding) {
  putJsonText(object, "record_type", finding.recordType == '4' ? "S4" : "S5");
}

constexpr std::string_view kRegionNames[] = {"drive_table", "names", "menu_texts"};

void writeFindingJson(const Finding& finding, const LoadFindings& findings) {
  JsonList object = openJsonObject();
  switch (finding.kind) {
    case FindingKind::checksum:
      putJsonText(object, "kind", "checksum");
      putJsonNumber(object, "offset", finding.offset);
      putJsonNumber(object, "record", finding.record);
      putJsonNumber(object, "found", finding.byte);
      putJsonNumber(object, "expected", finding.expected);
      break;
    case FindingKind::unknownRecord:
      putJsonText(object, "kind", "unknown_record");
      putJsonNumber(object, "offset", finding.offset);
      putJsonBytes(object, "type", &finding.byte, 1);
      break;
    case FindingKind::countWithoutData:
      putJsonText(object, "kind", "count_without_data");
      putJsonNumber(object, "offset", finding.offset);
      putJsonNumber(object, "record", finding.record);
      putJsonNumber(object, "count", finding.byte);
      break;
    case FindingKind::textCut:
    case FindingKind::textPadded:
      putJsonText(object, "kind",
                  finding.kind == FindingKind::textCut ? "text_cut" : "text_padded");
      putJsonNumber(object, "offset", finding.offset);
      putRecordType(object, finding);
      putJsonNumber(object, "characters", finding.characters);
      putJsonNumber(object, "kept", finding.recordType == '4' ? kDateCapacity : kVersionCapacity);
      break;
    case FindingKind::textRepeated:
    case FindingKind::textAfterData:
      putJsonText(object, "kind",
                  finding.kind == FindingKind::textRepeated ? "text_repeated" : "text_after_data");
      putJsonNumber(object, "offset", finding.offset);
      putRecordType(object, finding);
      break;
    case FindingKind::textMissing:
      putJsonText(object, "kind", "text_missing");
      putRecordType(object, finding);
      break;
    case FindingKind::earlyStop:
      putJsonText(object, "kind", "early_stop");
      putJsonNumber(object, "offset", finding.offset);
      putJsonNumber(object, "byte", finding.byte);
      putJsonNumber(object, "left_out", findings.fileSize - finding.offset);
      break;
    case FindingKind::shortData:
      putJsonText(object, "kind", "short_data");
      putJsonNumber(object, "data_bytes", finding.offset);
      putJsonText(object, "before", kRegionNames[finding.region]);
      break;
    case FindingKind::controlByte:
      putJsonText(object, "kind", "control_byte");
      putJsonNumber(object, "entry", finding.entry);
      putJsonText(object, "text", finding.region == kNamesRegion ? "name" : "menu");
      putJsonNumber(object, "position", finding.position);
      putJsonNumber(object, "byte", finding.byte);
      break;
  }
  closeJsonObject();
}

bool isWarning(const Finding& finding) {
  // The two kinds for which the load also writes a line of its own.
  return finding.kind == FindingKind::checksum || finding.kind == FindingKind::unknownRecord;
}

// The member name of object: an array of the kept findings, or of the
// warnings among them.
void writeFindingsJson(JsonList& object, std::string_view name, const LoadFindings& findings,
                       bool warningsOnly) {
  beginJsonMember(object, name);
  JsonList items = openJsonArray();
  for (std::uint32_t i = 0; i < keptFindings(findings); ++i) {
    if (warningsOnly && !isWarning(findings.items[i])) continue;
    beginJsonElement(items);
    writeFindingJson(findings.items[i], findings);
  }
  closeJsonArray();
}

// "findings" and "finding_count".
void writeAllFindings(JsonList& object, const LoadFindings& findings) {
  writeFindingsJson(object, "findings", findings, false);
  putJsonNumber(object, "finding_count", findings.count);
}

// Opens the image's object with its first members.
JsonList writeHead(std::string_view image) {
  JsonList object = openJsonObject();
  putJsonNumber(object, "format", 1);
  putJsonBytes(object, "image", image.data(), image.size());
  return object;
}

void writeErrorAndEnd(JsonList& object, const ImageOutcome& outcome, const LoadFindings& findings) {
  if (outcome.status != 0) {
    beginJsonMember(object, "error");
    JsonList error = openJsonObject();
    putJsonNumber(error, "status", static_cast<std::uint64_t>(outcome.status));
    putJsonBytes(error, "message", outcome.what.bytes, outcome.what.length);
    if (outcome.atOffset) putJsonNumber(error, "offset", findings.endOffset);
    closeJsonObject();
  }
  closeJsonObject();
  endLine();
  checkIo();
}

}  // namespace

void writeListObject(std::string_view image, const ImageOutcome& outcome,
                     const LoadFindings& findings) {
  JsonList object = writeHead(image);
  if (outcome.status == 0) {
    putJsonBytes(object, "date", imageFile.DateText, kDateCapacity);
    putJsonBytes(object, "version", imageFile.VersionText, kVersionCapacity);
    writeDrivesJson(object);
  }
  writeFindingsJson(object, "warnings", findings, true);
  writeAllFindings(object, findings);
  writeErrorAndEnd(object, outcome, findings);
}

void writeCheckObject(std::string_view image, const ImageOutcome& outcome,
                      const LoadFindings& findings) {
  JsonList object = writeHead(image);
  writeAllFindings(object, findings);
  writeErrorAndEnd(object, outcome, findings);
}
