#include "app/set_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <type_traits>

#include "app/finding_text.h"
#include "app/names.h"
#include "app/option_run.h"
#include "app/save_refusal.h"
#include "console/failure.h"
#include "console/message.h"
#include "console/output.h"
#include "console/recovery.h"
#include "drives/control_bytes.h"
#include "drives/tables.h"
#include "image/file_io.h"
#include "image/image.h"
#include "image/reader.h"
#include "image/save.h"

namespace {

// The edit and save of the image under the recovery point: what it works on,
// and what it has reached, where the caller finds it after a jump or after
// the work returns. A refused save is no failure of the work, which returns
// with the reason.
struct SetProgress {
  const CommandLine* line;
  const char* image;
  const Text* output;
  int fd;               // the image file, while it is open
  bool saving;          // a failure is about the output, not the image
  SaveRefusal refusal;  // why the save was refused, when the work returns
};
static_assert(std::is_trivially_destructible_v<SetProgress>);

// The output name: -o's, or the dialogue's name for the image. Either must
// hold at most 255 bytes, and the dialogue's must take ".new" whole; false
// when it does not.
bool findOutputName(const CommandLine& line, const char* image, Text& output) {
  const char* given = line.outputName != nullptr ? line.outputName : image;
  if (!nameLengthFits(given)) return false;
  assignText(output, given);
  if (line.outputName != nullptr) return true;
  if (!outputNameFits(output)) return false;
  output = outputNameFor(output);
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
  progress.fd = openExistingFile(image, status, ImageAccess::readOnly);
  checkIo();
  loadImage(progress.fd, LoadMessages::kept);
  closeFile(progress.fd);
  progress.fd = -1;
  findControlBytes(imageFile.findings);
  warnAboutFindings(image);

  for (unsigned i = 0; i < line.editCount; ++i) applyFieldEdit(line.edits[i]);
  // Nobody has seen the listing: an early stop is refused whatever the output.
  progress.refusal = saveRefusal(true);
  if (progress.refusal != SaveRefusal::none) return;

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

// The message of a save refused for refusal; returns its status, 202.
int refuseSave(std::string_view image, SaveRefusal refusal) {
  Text what;
  assignText(what, "not saved: ");
  appendText(what, describeSaveRefusal(refusal).view());
  writeMessage(image, what.view());
  return kSaveRefused;
}

}  // namespace

int runSet(const CommandLine& line, char** argv) {
  const char* image = argv[line.firstImage];
  Text output;
  if (!findOutputName(line, image, output)) {
    writeMessage(line.outputName != nullptr ? line.outputName : image,
                 describeFailure(failureCodeFor(ENAMETOOLONG), {ENAMETOOLONG, false}).view());
    return failureCodeFor(ENAMETOOLONG);
  }
  SetProgress progress{&line, image, &output, -1, false, SaveRefusal::none};
  RecoveredEnd end{};
  if (runRecoverable(editAndSave, &progress, end)) {
    return progress.refusal == SaveRefusal::none ? 0 : refuseSave(image, progress.refusal);
  }
  closeFile(progress.fd);
  ImageOutcome outcome = outcomeOf(end, progress.saving ? output.view() : std::string_view(image));
  writeMessage(outcome.subject, outcome.what.view());
  return outcome.status;
}
