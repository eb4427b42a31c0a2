// What the options find in the drive tables beyond what the load passes
// over: data that end before the regions where the tables lie (the
// DriveParams of entries 0 to 8, their name slots and the eight menu texts;
// beyond the data every byte reads as 0 and no edit reaches a saved file),
// and control bytes in the drive types' texts. The dialogue stores what is
// typed into a name as it is, arrow keys too, and a terminal shows such a
// byte as nothing or moves the cursor with it, so a listing hides it. NUL pads
// a name slot and is none.
#pragma once

#include "image/findings.h"

// Both scans, after the load's findings and in this order, as --check,
// --list --json and --set report them.
void findTableFindings(LoadFindings& findings);

// Adds one shortData finding for the first region that the data do not hold
// whole, if any.
void findShortData(LoadFindings& findings);

// Adds one controlByte finding for each text that holds a control byte (1 to
// 31 or 127) among the bytes that the data hold, for its first one: entry by
// entry, its name before its menu text. The nine name slots are looked at
// whole (16 bytes each), the eight menu texts at their lengths.
void findControlBytes(LoadFindings& findings);
