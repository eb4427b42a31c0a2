#include "app/list_and_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <type_traits>

#include "app/finding_text.h"
#include "app/image_json.h"
#include "app/image_texts.h"
#include "app/option_run.h"
#include "console/failure.h"
#include "console/message.h"
#include "console/output.h"
#include "console/recovery.h"
#include "drives/listing.h"
#include "drives/table_findings.h"
#include "image/file_io.h"
#include "image/image.h"
#include "image/reader.h"

namespace {

// One look at an image under the recovery point: what it works on, and the
// image file's descriptor once it is open, which the caller closes whichever
// way the look ended.
struct Look {
  const CommandLine* line;
  const char* name;
  int fd;
};
static_assert(std::is_trivially_destructible_v<Look>);

// The descriptor to load the image from: standard input for "-", which the
// look does not close; else the image file, opened into look.fd.
int openForLook(Look& look) {
  if (isStandardInput(look.name)) return STDIN_FILENO;
  struct stat status;
  look.fd = openExistingFile(look.name, status, ImageAccess::readOnly);
  checkIo();
  return look.fd;
}

// --list: what the dialogue shows before its first prompt, the load's
// warnings included.
void listImage(Look& look) {
  writeTextChecked("Reading ");
  writeTextChecked(look.name);
  loadImage(openForLook(look), LoadMessages::shown, TrailerUse::counted);
  endLine();
  checkIo();
  showImageTexts();
  listDrives();
}

// --list --json and --check: the load alone, its findings and then those of
// the drive tables shown afterwards.
void loadImageQuietly(Look& look) {
  loadImage(openForLook(look), LoadMessages::kept, TrailerUse::counted);
  findTableFindings(imageFile.findings);
}

void lookAtImage(void* context) {
  Look& look = *static_cast<Look*>(context);
  if (look.line->mode == RunMode::list && !look.line->json) {
    listImage(look);
  } else {
    loadImageQuietly(look);
  }
}

ImageOutcome workOnImage(const CommandLine& line, const char* name) {
  Look look{&line, name, -1};
  ImageOutcome outcome{0, name, {}, false};
  RecoveredEnd end{};
  if (!runRecoverable(lookAtImage, &look, end)) outcome = outcomeOf(end, name);
  closeFile(look.fd);
  return outcome;
}

void putLine(std::string_view name, const Text& text) {
  writeName(name);
  checkIo();
  writeTextChecked(": ");
  writeTextChecked(text.view());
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
    // The held output goes out before the message: a failure of standard
    // output found there counts before this image's own.
    writeOutConsole();
    checkIo();
    writeMessage(outcome.subject, outcome.what.view());
    checkIo();
  }
}

// One image's report under the recovery point.
struct Report {
  const CommandLine* line;
  std::string_view name;
  const ImageOutcome* outcome;
};
static_assert(std::is_trivially_destructible_v<Report>);

void reportUnderPoint(void* context) {
  const Report& report = *static_cast<const Report*>(context);
  reportImage(*report.line, report.name, *report.outcome);
}

// Shows what became of one image and returns whether the run goes on: false
// when standard output failed, which ends the run. A failure of the report
// comes before the image's own message, which no report that failed has
// written yet.
bool reportAndGoOn(const CommandLine& line, std::string_view name, const ImageOutcome& outcome) {
  Report report{&line, name, &outcome};
  RecoveredEnd end{};
  if (runRecoverable(reportUnderPoint, &report, end)) return !outcome.standardOutput;
  ImageOutcome failed = outcomeOf(end, name);
  writeMessage(failed.subject, failed.what.view());
  if (outcome.status != 0 && !outcome.standardOutput) {
    writeMessage(outcome.subject, outcome.what.view());
  }
  pendingFailure = 0;
  return false;
}

}  // namespace

int runListOrCheck(const CommandLine& line, int argc, char** argv) {
  // No one types an image: a terminal is refused before any image is opened.
  UsageProblem problem;
  if (!checkStandardInput(argc, argv, isatty(STDIN_FILENO) == 1, problem)) {
    endWithUsageError(problem);
  }
  int status = 0;
  bool found = false;
  OperandWalk images = walkOperands(argc, argv);
  for (const char* name = nextOperand(images); name != nullptr; name = nextOperand(images)) {
    ImageOutcome outcome = workOnImage(line, name);
    found = found || imageFile.findings.count > 0;
    bool goOn = reportAndGoOn(line, name, outcome);
    resetImageFile();
    // A failed report of this image counts before its own failure.
    if (status == 0 && !goOn) status = kWriteFailure;
    if (status == 0) status = outcome.status;
    if (!goOn) return status;
  }
  // What is still held is written out before the status tells of findings:
  // output that never arrived is a failure, not a finding.
  if (!heldOutputWrittenOut() && status == 0) status = kWriteFailure;
  if (status == 0 && found && line.mode == RunMode::check) status = 1;
  return status;
}
