// drivetab-sample-image: the command line. A usage fault is reported on one
// line of standard error and ends the program with status 2; -h, --help
// and --version are answered on standard output and end it with status 0.
#pragma once

#include <cstddef>

#include "sample_layout.h"

// The options and the output name that the arguments give.
Options parseOptions(int argc, char** argv);

// Checks the options against each other and against the number of S2 records.
void checkOptions(const Options& o, std::size_t recordCount);
