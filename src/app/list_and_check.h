// --list and --check: a look at one image after another that writes no file.
// Each image is opened for reading only, or read from standard input for
// "-" (once, never from a terminal), and worked on under a recovery point
// of its own: a failure ends that image's work, its message goes to standard
// error, and the run goes on with the next image, from an ImageFile that
// holds nothing of the last one. Only a failure of standard output itself
// ends the run early, since nothing more could be shown.
#pragma once

#include "app/command_line.h"

// Looks at every image operand of line (--list or --check) and returns the
// run's status: the first failure's, or for --check 1 when an image has a
// finding, else 0.
int runListOrCheck(const CommandLine& line, int argc, char** argv);
