// The options' runs, beside the dialogue: --list and --check, which look at
// one image after another and write nothing, and --set, which edits one image
// and saves it. They follow the conventions of command-line tools: results on
// standard output; a message on standard error for each failure, as
// "drivetab: NAME: what happened", where the dialogue would write a failure
// report on standard output; status 0 for success and otherwise the status of
// the first failure, as the dialogue would give it.
#pragma once

#include "app/command_line.h"

// Writes the usage error's message, naming --help, and ends with status 64.
[[noreturn]] void endWithUsageError(const UsageProblem& problem);

// Runs the option that line names; does not return.
[[noreturn]] void runOptions(const CommandLine& line, char** argv);
