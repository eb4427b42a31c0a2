// The rules for the image's name and the output name: pure functions of the
// command line's text and of a name, which ask nothing of the system.
#pragma once

#include "console/text.h"

// The name used when the command line gives none (or an empty one).
inline constexpr char kDefaultImageName[] = "karvo.7700";

// Whether name holds at most 255 bytes, the most a name may hold. A longer
// name is refused, never cut: what is left could name another file.
bool nameLengthFits(const char* name);

// The dialogue's image name: the command line's first operand (null when there
// is none) cut to 255 bytes, or the default when it is missing or empty.
Text imageNameFromArguments(const char* operand);

// Whether the program can work with the name the command line gives: it holds
// at most 255 bytes, and the output name can be formed from it whole.
bool imageNameFits(const char* operand);

// Whether name replaces the loaded file itself: its last component (what
// follows its last "/") holds ".new", case counting.
bool replacesItself(const Text& name);

// Whether the output name can be formed whole within 255 bytes: name replaces
// itself, or ".new" still fits after it.
bool outputNameFits(const Text& name);

// The output name: name itself when it replaces itself, otherwise name with
// ".new" appended. Only for a name whose output name fits.
Text outputNameFor(const Text& name);
