// drivetab: shows and edits the table of hard-disk drive types inside a
// firmware image, and saves the image again.
#include "app/command_line.h"
#include "app/dialogue.h"
#include "app/information.h"
#include "app/option_run.h"

int main(int argc, char** argv) {
  CommandLine line;
  UsageProblem problem;
  if (!parseCommandLine(argc, argv, line, problem)) endWithUsageError(problem);
  answerInformationRequest(line.mode);
  if (line.mode != RunMode::dialogue) runOptions(line, argc, argv);
  ImageSource source = runStartup(line.firstImage);
  runEditAndSave(source);
}
