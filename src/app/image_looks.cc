#include "app/image_looks.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/finding_text.h"
#include "app/image_json.h"
#include "app/image_texts.h"
#include "app/option_outcome.h"
#include "app/option_run.h"
#include "console/failure.h"
#include "console/message.h"
#include "console/output.h"
#include "console/recovery.h"
#include "drives/listing.h"
#include "drives/short_data.h"
#include "image/file_io.h"
#include "image/forget_image.h"
#include "image/image.h"
#include "image/reader.h"

namespace {

void put(std::string_view text) {
  writeText(text);
  checkIo();
}

// The descriptor to load the image from: standard input for "-", which is
// not closed afterwards; else the file, whose descriptor fd gets once it is
// open, where the frame that set the recovery point finds it after a jump
// (volatile, since the work changes it after the point was set).
int openForLook(const char* name, volatile int& fd) {
  if (isStandardInput(name)) return STDIN_FILENO;
  struct stat status;
  fd = openExistingFile(name, status, ImageAccess::readOnly);
  checkIo();
  return fd;
}

// --list: what the dialogue shows before its first prompt, the load's
// warnings included.
void listImage(const char* name, volatile int& fd) {
  put("Reading ");
  put(name);
  loadImage(openForLook(name, fd), LoadMessages::shown, TrailerUse::counted);
  endLine();
  checkIo();
  showImageTexts();
  listDrives();
}

// --list --json and --check: the load alone, its findings shown afterwards.
void loadImageQuietly(const char* name, volatile int& fd, bool checking) {
  loadImage(openForLook(name, fd), LoadMessages::kept, TrailerUse::counted);
  if (checking) findShortData(imageFile.findings);
}

ImageOutcome workOnImage(const CommandLine& line, const char* name) {
  volatile int fd = -1;
  ImageOutcome outcome{0, name, {}, false};
  if (sigsetjmp(recoveryPoint.jump, 0) == 0) {
    recoveryPoint.armed = true;
    if (line.mode == RunMode::list && !line.json) {
      listImage(name, fd);
    } else {
      loadImageQuietly(name, fd, line.mode == RunMode::check);
    }
    recoveryPoint.armed = false;
  } else {
    outcome = outcomeOf(recoveryPoint.end, name);
  }
  closeFile(fd);
  return outcome;
}

void putLine(std::string_view name, const Text& text) {
  put(name);
  put(": ");
  put(text.view());
  endLine();
  checkIo();
}

// "no findings", "1 finding", "3 findings"; "5000 findings, 2048 of them
// listed".
void appendFindingCount(Text& text, const LoadFindings& findings) {
  if (findings.count == 0) return appendText(text, "no findings");
  appendDecimal(text, findings.count);
  appendText(text, findings.count == 1 ? " finding" : " findings");
  if (keptFindings(findings) < findings.count) {
    appendText(text, ", ");
    appendDecimal(text, keptFindings(findings));
    appendText(text, " of them listed");
  }
}

// --check: a line for each finding, the failure that ended the load where it
// lay, and the summary.
void reportCheck(std::string_view name, const ImageOutcome& outcome) {
  const LoadFindings& findings = imageFile.findings;
  for (std::uint32_t i = 0; i < keptFindings(findings); ++i) {
    putLine(name, describeFinding(findings.items[i], findings));
  }
  if (outcome.atOffset) putLine(name, describeLoadFailure(findings));
  Text summary;
  if (outcome.status != 0) {
    assignText(summary, "failed with status ");
    appendDecimal(summary, static_cast<unsigned>(outcome.status));
    appendText(summary, " after ");
  }
  appendFindingCount(summary, findings);
  putLine(name, summary);
}

void reportImage(const CommandLine& line, std::string_view name, const ImageOutcome& outcome) {
  if (!outcome.standardOutput) {
    if (line.json && line.mode == RunMode::list) {
      writeListObject(name, outcome, imageFile.findings);
    } else if (line.json) {
      writeCheckObject(name, outcome, imageFile.findings);
    } else if (line.mode == RunMode::check) {
      reportCheck(name, outcome);
    } else if (outcome.status != 0 && !outputAtLineStart()) {
      endLine();
      checkIo();
    }
  }
  if (outcome.status != 0) {
    writeMessage(outcome.subject, outcome.what.view());
    checkIo();
  }
}

// Shows what became of one image; false when standard output failed, which
// ends the run.
bool reportedImage(const CommandLine& line, std::string_view name, const ImageOutcome& outcome) {
  if (sigsetjmp(recoveryPoint.jump, 0) == 0) {
    recoveryPoint.armed = true;
    reportImage(line, name, outcome);
    recoveryPoint.armed = false;
    return !outcome.standardOutput;
  }
  ImageOutcome failed = outcomeOf(recoveryPoint.end, name);
  writeMessage(failed.subject, failed.what.view());
  pendingFailure = 0;
  return false;
}

}  // namespace

int runImageLooks(const CommandLine& line, char** argv) {
  // No one types an image: a terminal is refused before any image is opened.
  UsageProblem problem;
  if (!checkStandardInput(line, argv, isatty(STDIN_FILENO) == 1, problem)) {
    endWithUsageError(problem);
  }
  int status = 0;
  bool found = false;
  for (int i = 0; i < line.imageCount; ++i) {
    const char* name = argv[line.firstImage + i];
    ImageOutcome outcome = workOnImage(line, name);
    if (status == 0) status = outcome.status;
    found = found || imageFile.findings.count > 0;
    bool goOn = reportedImage(line, name, outcome);
    forgetImage();
    if (!goOn) return status != 0 ? status : kWriteFailure;
  }
  if (status == 0 && found && line.mode == RunMode::check) status = 1;
  return status;
}
