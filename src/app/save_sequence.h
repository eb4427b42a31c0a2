// The end of a run: the edit menu, then the save under the output name and
// the normal end with status 0.
#pragma once

#include "console/text.h"

// Whether name replaces the loaded file itself: its last component (what
// follows its last "/") holds ".new", case counting.
bool replacesItself(const Text& name);

// Whether the output name can be formed whole within 255 bytes: name replaces
// itself, or ".new" still fits after it.
bool outputNameFits(const Text& name);

// The output name: name itself when it replaces itself, otherwise name with
// ".new" appended. Only for a name whose output name fits.
Text outputNameFor(const Text& name);

// Runs the menu and saves; does not return.
[[noreturn]] void runEditAndSave();
