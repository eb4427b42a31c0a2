#include "app/set_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <type_traits>

#include "app/dry_run.h"
#include "app/finding_text.h"
#include "app/names.h"
#include "app/option_run.h"
#include "app/save_refusal.h"
#include "console/failure.h"
#include "console/message.h"
#include "console/output.h"
#include "console/recovery.h"
#include "console/repeat.h"
#include "drives/table_findings.h"
#include "drives/tables.h"
#include "image/file_io.h"
#include "image/image.h"
#include "image/reader.h"
#include "image/save.h"

namespace {

// The edit and save of one image under the recovery point: what it works on,
// and what it has reached, where the caller finds it after a jump or after
// the work returns. A refused save is no failure of the work, which returns
// with the reason.
struct SetProgress {
  const CommandLine* line;
  const char* image;
  const Text* output;
  const char* outputPath;  // the output name as a path
  int fd;                  // the image file, while it is open
  bool saving;             // a failure is about the output, not the image
  SaveRefusal refusal;     // why the save was refused, when the work returns
  bool itself;             // refused: the output is the image itself
};
static_assert(std::is_trivially_destructible_v<SetProgress>);

// The output name: -o's, the image's own for -i, or the image's name with
// ".new" appended. false when it would hold more than 255 bytes, which no
// name that the program takes does.
bool findOutputName(const CommandLine& line, const char* image, Text& output) {
  constexpr std::string_view kNew = ".new";
  const char* given = line.outputName != nullptr ? line.outputName : image;
  if (!nameLengthFits(given)) return false;
  assignText(output, given);
  if (line.outputName != nullptr || line.inPlace) return true;
  if (output.length + kNew.size() > sizeof output.bytes) return false;
  appendText(output, kNew);
  return true;
}

void warnAboutFindings(std::string_view image) {
  const LoadFindings& findings = imageFile.findings;
  for (std::uint32_t i = 0; i < keptFindings(findings); ++i) {
    Text what;
    assignText(what, "warning: ");
    appendText(what, describeFinding(findings.items[i], findings).view());
    writeMessage(image, what.view());
    checkIo();
  }
}

void editAndSave(void* context) {
  SetProgress& progress = *static_cast<SetProgress*>(context);
  const CommandLine& line = *progress.line;
  const char* image = progress.image;
  const Text& output = *progress.output;
  struct stat status;
  // Saved over itself, the image must be one that may be written: that is
  // found before anything is created.
  progress.fd = openExistingFile(
      image, status,
      line.inPlace && !line.dryRun ? ImageAccess::readAndWrite : ImageAccess::readOnly);
  checkIo();
  loadImage(progress.fd, LoadMessages::kept);
  closeFile(progress.fd);
  progress.fd = -1;
  // Data that end before the drive table, the names or the menu texts, and
  // control bytes in them, are warned about as --check reports them.
  findTableFindings(imageFile.findings);
  warnAboutFindings(image);

  FieldSnapshot before = takeFieldSnapshot(line.edits, line.editCount);
  for (unsigned i = 0; i < line.editCount; ++i) applyFieldEdit(line.edits[i]);
  // Nobody has seen the listing: an early stop is refused whatever the output.
  progress.refusal = saveRefusal(true);
  if (progress.refusal != SaveRefusal::none) return;
  // Through another name (a link, or -o naming the image), the output can
  // still be the loaded file: only -i saves over it.
  progress.itself = !line.inPlace && leadsToFile(progress.outputPath, status);
  checkIo();
  if (progress.itself) return;
  if (line.dryRun) {
    showDryRun(line, image, progress.outputPath, before);
    return;
  }

  progress.saving = true;
  saveImage(output, status.st_mode & 0777, kEditableBytes);
  // The line a script reads to learn where the image went: its failure is
  // one, although the image is saved.
  writeName(output.view());
  checkIo();
  endLine();
  checkIo();
  writeOutConsole();
  checkIo();
}

// Edits and saves image as output, or shows what would change.
ImageOutcome setImage(const CommandLine& line, const char* image, const Text& output,
                      const char* outputPath) {
  SetProgress progress{&line, image, &output, outputPath, -1, false, SaveRefusal::none, false};
  RecoveredEnd end{};
  if (!runRecoverable(editAndSave, &progress, end)) {
    closeFile(progress.fd);
    return outcomeOf(end, progress.saving ? output.view() : std::string_view(image));
  }
  ImageOutcome outcome{0, image, {}, false};
  if (progress.refusal == SaveRefusal::none && !progress.itself) return outcome;
  outcome.status = kSaveRefused;
  assignText(outcome.what, "not saved: ");
  if (progress.itself) {
    appendText(outcome.what, "the output ");
    appendName(outcome.what, output.view());
    appendText(outcome.what, " is the image itself, which only -i saves over");
  } else {
    appendText(outcome.what, describeSaveRefusal(progress.refusal).view());
  }
  return outcome;
}

// With --json, the object of an image that failed, under the recovery point.
struct FailureObject {
  const char* image;
  const char* output;
  const ImageOutcome* outcome;
};
static_assert(std::is_trivially_destructible_v<FailureObject>);

void showFailureObject(void* context) {
  const FailureObject& object = *static_cast<const FailureObject*>(context);
  showDryRunFailure(object.image, object.output, *object.outcome);
}

// false when standard output failed, with its message written.
bool shownFailureObject(const char* image, const char* output, const ImageOutcome& outcome) {
  FailureObject object{image, output, &outcome};
  RecoveredEnd end{};
  if (runRecoverable(showFailureObject, &object, end)) return true;
  ImageOutcome failed = outcomeOf(end, image);
  writeMessage(failed.subject, failed.what.view());
  return false;
}

// The outcome of one image: saved, shown or failed, with its failure told.
ImageOutcome setAndReport(const CommandLine& line, const char* image) {
  Text output;
  ImageOutcome outcome{0, image, {}, false};
  bool named = findOutputName(line, image, output);
  char path[sizeof Text::bytes + 1];
  textToPath(output, path);
  if (named) {
    outcome = setImage(line, image, output, path);
  } else {
    // No system request gave this: the program's own rule, in its own words.
    outcome.status = failureCodeFor(ENAMETOOLONG);
    if (line.outputName != nullptr) outcome.subject = line.outputName;
    if (line.outputName == nullptr && !line.inPlace) {
      assignText(outcome.what, "with .new appended, the name holds more than 255 bytes, and ");
    }
    appendText(outcome.what, "names of more than 255 bytes are not taken");
  }
  if (outcome.status == 0) return outcome;
  if (line.json && !outcome.standardOutput) {
    if (!shownFailureObject(image, named ? path : nullptr, outcome)) outcome.standardOutput = true;
  }
  writeMessage(outcome.subject, outcome.what.view());
  return outcome;
}

// Without -o and -i each image goes to its name with ".new" appended. Where
// such an output already is, links followed, the very file of another image
// operand (./c.img.new beside c.img, or a link to it), the run would write
// over that image before reading it. The command line's rule compares names;
// this one looks at the files' statuses, before any image is opened, and
// only for outputs that are there. False, with problem telling why.
bool outputsClearOfOtherImages(const CommandLine& line, int argc, char** argv,
                               UsageProblem& problem) {
  OperandWalk images = walkOperands(argc, argv);
  for (const char* image = nextOperand(images); image != nullptr; image = nextOperand(images)) {
    Text output;
    char path[sizeof Text::bytes + 1];
    struct stat outputStatus;
    // A name too long, or nothing under it: the image's own run tells.
    if (!findOutputName(line, image, output)) continue;
    textToPath(output, path);
    if (uninterrupted(stat, path, &outputStatus) != 0) continue;
    OperandWalk others = walkOperands(argc, argv);
    for (const char* other = nextOperand(others); other != nullptr; other = nextOperand(others)) {
      struct stat otherStatus;
      if (other == image || uninterrupted(stat, other, &otherStatus) != 0 ||
          !sameFile(otherStatus, outputStatus)) {
        continue;
      }
      problem = {{}, other, {}, nullptr};
      assignText(problem.what, "also the file that the image ");
      appendName(problem.what, image);
      appendText(problem.what, " is saved to, which would be written before it is read");
      return false;
    }
  }
  return true;
}

}  // namespace

int runSet(const CommandLine& line, int argc, char** argv) {
  if (!line.inPlace && line.outputName == nullptr) {
    UsageProblem problem;
    if (!outputsClearOfOtherImages(line, argc, argv, problem)) endWithUsageError(problem);
  }
  int status = 0;
  OperandWalk images = walkOperands(argc, argv);
  for (const char* image = nextOperand(images); image != nullptr; image = nextOperand(images)) {
    ImageOutcome outcome = setAndReport(line, image);
    if (status == 0) status = outcome.status;
    resetImageFile();
    // Nothing more could be shown: the run ends with the image at hand.
    if (outcome.standardOutput || pendingFailure != 0) break;
  }
  return status;
}
