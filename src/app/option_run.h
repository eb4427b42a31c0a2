// The options' runs, beside the dialogue: --list and --check, which look at
// one image after another and write nothing, and --set, which edits one image
// after another and saves each. They follow the conventions of command-line tools: results on
// standard output; a message on standard error for each failure, as
// "drivetab: NAME: what happened", where the dialogue would write a failure
// report on standard output; status 0 for success and otherwise the status of
// the first failure, as the dialogue would give it. Here is how such a run
// ends, and how the work on each of its images ends.
#pragma once

#include <string_view>
#include <type_traits>

#include "app/command_line.h"
#include "console/recovery.h"
#include "console/text.h"

// How the work on one image of the options ended: what the report and the
// message of a failed image say.
struct ImageOutcome {
  int status;  // 0 for success, else the exit status the failure gives
  // What a failure's message is about: the image's name as given (it lives as
  // long as the run), or "standard output".
  std::string_view subject;
  Text what;                    // what happened, for a failure
  bool atOffset;                // the load failed at the offset its findings give
  bool standardOutput = false;  // standard output failed: nothing more can be shown
};
static_assert(std::is_trivially_destructible_v<ImageOutcome>);

// The outcome of work on the image called name that ended at the recovery
// point with end: a failed write-out of standard output is about standard
// output; a failure of the load itself says where in the file it lay; any
// other failure is described by its code and cause.
ImageOutcome outcomeOf(const RecoveredEnd& end, std::string_view name);

// Writes the usage error's message, naming --help, and ends with status 64.
[[noreturn]] void endWithUsageError(const UsageProblem& problem);

// Runs the option that line, taken from argc and argv, names; does not return.
[[noreturn]] void runOptions(const CommandLine& line, int argc, char** argv);
