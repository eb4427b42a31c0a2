// The drive listing as JSON, for --list --json: the member "drives", an array
// of the nine entries in index order, each an object of every byte the
// listing shows and more:
//   "index" (0 to 8), "name" (the whole 16-byte slot, NUL bytes included),
//   "cylinders", "rwc", "wpc", "opaque1", "opaque2", "heads", "opaque3"
//   (numbers), "menu" (the menu text at its full length, null for entry 8),
//   "editable" (whether an edit of the entry reaches a saved file).
// Texts are JSON strings of raw bytes (console/json_text.h).
#pragma once

#include "console/json_text.h"

// Writes the member "drives":[...] of object. Every write is checked.
void writeDrivesJson(JsonList& object);
