// --set -n: what a --set would change and where it would save the image,
// shown without writing anything. For each field whose stored bytes an edit
// changes, a line "IMAGE: N:FIELD OLD -> NEW" (numbers in decimal, texts as
// JSON strings, so that every byte shows and the line stays one line), then
// "IMAGE: would be saved as OUTPUT", or "IMAGE: no field changes; would be
// saved as OUTPUT". With --json, one object a line instead.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "app/command_line.h"
#include "app/option_run.h"
#include "drives/field_edit.h"

// The stored bytes of every edited field before the edits.
struct FieldSnapshot {
  struct Field {
    std::uint8_t length;
    std::uint8_t bytes[kMaxMenuTextLength];
    std::uint16_t number;  // a number field's value
  };
  static_assert(std::is_trivially_destructible_v<Field>);
  Field fields[kMaxFieldEdits];
};
static_assert(std::is_trivially_destructible_v<FieldSnapshot>);

// Takes the bytes that the count edits will write, before they are applied.
FieldSnapshot takeFieldSnapshot(const FieldEdit* edits, unsigned count);

// Shows what line's edits, now applied, changed since before, and output.
void showDryRun(const CommandLine& line, std::string_view image, const char* output,
                const FieldSnapshot& before);

// With --json: the object of an image that failed or would be refused, its
// output null when no output name could be formed.
void showDryRunFailure(std::string_view image, const char* output, const ImageOutcome& outcome);
