// Control bytes in the drive types' texts: the nine name slots, all 16 bytes
// of each, and the eight menu texts at their lengths. The dialogue stores what
// is typed into a name as it is, arrow keys too, and a terminal shows such a
// byte as nothing or moves the cursor with it, so a listing hides it. NUL pads
// a name slot and is none.
#pragma once

#include "image/findings.h"

// Adds one controlByte finding for each text that holds a control byte (1 to
// 31 or 127) among the bytes that the data hold, for its first one: entry by
// entry, its name before its menu text.
void findControlBytes(LoadFindings& findings);
