// The JSON objects of --list --json and --check --json: one object for each
// image, failed ones too, each on a line of its own (JSON Lines), so that
// line n is about image n. Members are only ever added, never renamed or
// removed; "format" is 1. Texts are JSON strings of raw bytes: each byte b is
// the code point U+00b (console/json_text.h).
//
// --list: "format", "image" (the name as given), "date" and "version" (the
// whole 18 and 8 bytes as stored), "drives" (drives/listing_json.h),
// "warnings" (the checksum and unknown-record findings among the kept ones,
// as always), then "findings" and "finding_count" as --check gives them; a
// failed image has "format", "image", "warnings", "findings" and
// "finding_count" as far as the load came, and "error".
//
// --check: "format", "image", "findings" (every finding kept, the first
// kMaxFindings: the load's, then those of the drive tables, below),
// "finding_count" (all findings, also those beyond the kept ones) and, for a
// failed image, "error".
//
// A finding: "kind" and "offset" (its byte offset in the file), and by kind:
//   "checksum": "record" (from 1), "found", "expected";
//   "unknown_record": "type" (the type byte, a string);
//   "count_without_data": "record", "count";
//   "text_cut", "text_padded": "record_type" ("S4" or "S5"), "characters",
//     "kept" (what the image keeps: 18 or 8);
//   "text_repeated", "text_after_data": "record_type";
//   "text_missing": "record_type", and no offset;
//   "early_stop": "byte" (the byte at which the records stop), "left_out"
//     (the bytes from there to the end of the file);
//   "short_data": "data_bytes", "before" ("drive_table", "names" or
//     "menu_texts"), and no offset;
//   "control_byte": "entry" (0 to 8), "text" ("name", the whole slot, or
//     "menu"), "position" (the first control byte's place in it, from 0),
//     "byte" (that byte), and no offset.
// "error": "status" (the exit status the failure gives), "message" (what
// happened, as the message on standard error says it) and, where the load
// itself failed at a place in the file, "offset".
#pragma once

#include <string_view>

#include "app/option_run.h"
#include "image/findings.h"

// One object and its line end. outcome: the image's, status 0 for a loaded
// image, whose texts and drives come from the ImageFile.
void writeListObject(std::string_view image, const ImageOutcome& outcome,
                     const LoadFindings& findings);
void writeCheckObject(std::string_view image, const ImageOutcome& outcome,
                      const LoadFindings& findings);
