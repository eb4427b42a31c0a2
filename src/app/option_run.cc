#include "app/option_run.h"

#include <sys/stat.h>

#include "app/finding_text.h"
#include "app/list_and_check.h"
#include "app/set_run.h"
#include "console/failure.h"
#include "console/message.h"
#include "image/image.h"

ImageOutcome outcomeOf(const RecoveredEnd& end, std::string_view name) {
  ImageOutcome outcome{end.status, name, {}, false};
  if (failedOnStandardOutput(end.code, end.cause)) {
    outcome.subject = kStandardOutputSubject;
    outcome.standardOutput = true;
    outcome.what = describeFailure(end.code, end.cause);
  } else if (imageFile.findings.failureStatus != 0) {
    outcome.what = describeLoadFailure(imageFile.findings);
    outcome.atOffset = true;
  } else {
    outcome.what = describeFailure(end.code, end.cause);
  }
  return outcome;
}

void endWithUsageError(const UsageProblem& problem) {
  Text what = problem.what;
  // A file whose name looks like an option is opened by another name; a
  // look at the name (nothing is opened) tells whether one is there.
  struct stat status;
  if (problem.argument != nullptr && lstat(problem.argument, &status) == 0) {
    appendText(what, "; to name the file ");
    appendName(what, problem.argument);
    appendText(what, ", write ./");
    appendName(what, problem.argument);
    appendText(what, " or put it after --");
  }
  appendText(what, " (see drivetab --help)");
  writeMessage(problem.lead, problem.subject, what.view());
  endProcess(kUsageError);
}

void runOptions(const CommandLine& line, int argc, char** argv) {
  int status =
      line.mode == RunMode::set ? runSet(line, argc, argv) : runListOrCheck(line, argc, argv);
  // Unlike the dialogue's, the options' last write-out is checked: a script
  // must not take output that never arrived for a success.
  if (!heldOutputWrittenOut() && status == 0) status = kWriteFailure;
  endProcess(status);
}
