// The end of a run: the edit menu, then the save under the output name and
// the normal end with status 0.
#pragma once

#include "console/text.h"

// The output name: name itself when it holds ".new" anywhere (case counts),
// otherwise name with ".new" appended, cut to 255 bytes.
Text outputNameFor(const Text& name);

// Runs the menu and saves; does not return.
[[noreturn]] void runEditAndSave();
