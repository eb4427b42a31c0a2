// --set: an edit in one command. The image is opened for reading only and
// loaded; every --set is written through the drive table views; the image is
// saved by the dialogue's own save, under the dialogue's output name or the
// one -o gives, with the same guarantees and statuses; and the output's name
// is the one line on standard output. What the load passed over is told on
// standard error as a warning, since the save writes such records otherwise
// or not at all. A save that would drop an edit, or lose what follows an
// early stop of the load, is refused with status 202.
#pragma once

#include "app/command_line.h"

// Edits and saves the one image operand of line; returns the run's status.
int runSet(const CommandLine& line, char** argv);
