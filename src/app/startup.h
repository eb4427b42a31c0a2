// The start of a run: settles the image name from the command line, announces
// it, loads the image and shows its date and version under a rule line.
#pragma once

#include "console/text.h"

// The name the image is loaded from; the save turns it into the output name.
extern Text imageName;

// The loaded image's permission bits (no set-id bits): a new output file gets
// them, less the umask.
extern unsigned imagePermissions;

// The name used when the command line gives none (or an empty one).
inline constexpr char kDefaultImageName[] = "karvo.7700";

// The first argument cut to 255 bytes, or the default when it is missing or
// empty.
Text imageNameFromArguments(int argc, char** argv);

// Whether the program can work with the name the command line gives: it holds
// at most 255 bytes, and the output name can be formed from it whole.
bool imageNameFits(int argc, char** argv);

// Announces, opens, loads and closes the image and shows its texts.
void runStartup(int argc, char** argv);
