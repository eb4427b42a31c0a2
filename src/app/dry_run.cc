#include "app/dry_run.h"

#include <cstring>

#include "console/failure.h"
#include "console/json_text.h"
#include "console/message.h"
#include "console/output.h"

namespace {

bool changed(const FieldSnapshot::Field& before, std::span<const std::uint8_t> now) {
  return std::memcmp(before.bytes, now.data(), now.size()) != 0;
}

// A field's value as JSON: a number, or the text's count bytes as a string.
void writeValue(const FieldEdit& edit, std::uint16_t number, const std::uint8_t* bytes,
                std::size_t count) {
  if (isNumberField(edit.field)) {
    writeJsonNumber(number);
  } else {
    writeJsonString(bytes, count);
  }
  checkIo();
}

void writeOld(const FieldEdit& edit, const FieldSnapshot::Field& before) {
  writeValue(edit, before.number, before.bytes, before.length);
}

void writeNew(const FieldEdit& edit) {
  std::span<const std::uint8_t> now = editedBytes(edit.index, edit.field);
  writeValue(edit, fieldNumber(edit.index, edit.field), now.data(), now.size());
}

// An image's object up to its output.
JsonList openImageObject(std::string_view image, const char* output) {
  JsonList object = openJsonObject();
  putJsonNumber(object, "format", 1);
  putJsonBytes(object, "image", image.data(), image.size());
  if (output == nullptr) {
    putJsonNull(object, "output");
  } else {
    putJsonText(object, "output", output);
  }
  return object;
}

// The change of one field: a line, or an element of the changes array.
void showChange(const CommandLine& line, std::string_view image, const FieldEdit& edit,
                const FieldSnapshot::Field& before, JsonList& changes) {
  if (line.json) {
    beginJsonElement(changes);
    JsonList change = openJsonObject();
    putJsonNumber(change, "entry", edit.index);
    putJsonText(change, "field", fieldName(edit.field));
    beginJsonMember(change, "old");
    writeOld(edit, before);
    beginJsonMember(change, "new");
    writeNew(edit);
    closeJsonObject();
    return;
  }
  writeName(image);
  checkIo();
  writeTextChecked(": ");
  writeJsonNumber(edit.index);
  checkIo();
  writeTextChecked(":");
  writeTextChecked(fieldName(edit.field));
  writeTextChecked(" ");
  writeOld(edit, before);
  writeTextChecked(" -> ");
  writeNew(edit);
  endLine();
  checkIo();
}

}  // namespace

FieldSnapshot takeFieldSnapshot(const FieldEdit* edits, unsigned count) {
  FieldSnapshot snapshot;
  for (unsigned i = 0; i < count; ++i) {
    std::span<const std::uint8_t> bytes = editedBytes(edits[i].index, edits[i].field);
    snapshot.fields[i].length = static_cast<std::uint8_t>(bytes.size());
    std::memcpy(snapshot.fields[i].bytes, bytes.data(), bytes.size());
    snapshot.fields[i].number =
        isNumberField(edits[i].field) ? fieldNumber(edits[i].index, edits[i].field) : 0;
  }
  return snapshot;
}

void showDryRun(const CommandLine& line, std::string_view image, const char* output,
                const FieldSnapshot& before) {
  bool any = false;
  JsonList object, changes;
  if (line.json) {
    object = openImageObject(image, output);
    beginJsonMember(object, "changes");
    changes = openJsonArray();
  }
  for (unsigned i = 0; i < line.editCount; ++i) {
    const FieldEdit& edit = line.edits[i];
    if (!changed(before.fields[i], editedBytes(edit.index, edit.field))) continue;
    showChange(line, image, edit, before.fields[i], changes);
    any = true;
  }
  if (line.json) {
    closeJsonArray();
    closeJsonObject();
  } else {
    writeName(image);
    checkIo();
    writeTextChecked(any ? ": would be saved as " : ": no field changes; would be saved as ");
    writeName(output);
    checkIo();
  }
  endLine();
  checkIo();
  writeOutConsole();
  checkIo();
}

void showDryRunFailure(std::string_view image, const char* output, const ImageOutcome& outcome) {
  JsonList object = openImageObject(image, output);
  beginJsonMember(object, "error");
  JsonList error = openJsonObject();
  putJsonNumber(error, "status", static_cast<std::uint64_t>(outcome.status));
  putJsonBytes(error, "message", outcome.what.bytes, outcome.what.length);
  closeJsonObject();
  closeJsonObject();
  endLine();
  checkIo();
}
