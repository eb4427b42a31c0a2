// The end of a run: the edit menu, then the save under the output name and
// the normal end with status 0.
#pragma once

#include "console/text.h"

// The output name: name itself when it holds ".new" anywhere (case counts),
// otherwise name with ".new" appended, cut to 255 bytes.
Text outputNameFor(const Text& name);

// Runs the menu and saves, then ends the process; it never returns. (It is
// not declared noreturn, so the call in main is followed by code of main and
// its return address in a failure report still names a line of main.)
void runEditAndSave();
