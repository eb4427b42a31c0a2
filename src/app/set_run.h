// --set: the same edits in one command on each image operand, one after
// another. Each image is opened (for reading only, unless it is saved over
// itself) and loaded; every --set is written through the drive table views;
// the image is saved by the dialogue's own save, with the same guarantees and
// statuses, as its name with ".new" appended, over itself (-i) or as -o's one
// name; and each output's name is a line on standard output. An output that
// is the image itself, through whatever name, is refused without -i. What the
// load passed over is told on standard error as a warning, since the save
// writes such records otherwise or not at all. A save that would drop an
// edit, or lose what follows an early stop of the load, is refused with
// status 202. One image's failure is its message, and the run goes on with
// the next; a failure of standard output ends it.
#pragma once

#include "app/command_line.h"

// Edits and saves (or with -n, shows what would change) every image operand
// of line, taken from argc and argv; returns the run's status: the first
// failure's, else 0.
int runSet(const CommandLine& line, int argc, char** argv);
