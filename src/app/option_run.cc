#include "app/option_run.h"

#include "app/image_looks.h"
#include "app/set_run.h"
#include "console/failure.h"
#include "console/message.h"

void endWithUsageError(const UsageProblem& problem) {
  Text what = problem.what;
  appendText(what, " (see drivetab --help)");
  writeMessage(problem.lead, problem.subject, what.view());
  endProcess(kUsageError);
}

void runOptions(const CommandLine& line, char** argv) {
  int status = line.mode == RunMode::set ? runSet(line, argv) : runImageLooks(line, argv);
  // Unlike the dialogue's, the options' last write-out is checked: a script
  // must not take output that never arrived for a success.
  if (!heldOutputWrittenOut() && status == 0) status = kWriteFailure;
  endProcess(status);
}
