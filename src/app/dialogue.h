// The start of a run: settles the image name from the command line, announces
// it, loads the image and shows its date and version under a rule line.
#pragma once

#include "app/image_source.h"

// Announces, opens, loads and closes the image and shows its texts; returns
// the name it was loaded from and its permission bits.
ImageSource runStartup(int argc, char** argv);
