/*
 * Turns the end stored at a recovery point into an outcome to report. It reads the findings in the
 * shared imageFile, so it has to run before forgetImage() clears them for the next image.
 */
#include "app/option_outcome.h"

#include "app/finding_text.h"
#include "console/message.h"
#include "image/image.h"

namespace {

constexpr std::string_view kStandardOutput = "standard output";

}  // namespace

ImageOutcome outcomeOf(const RecoveredEnd& end, std::string_view name) {
  ImageOutcome outcome{end.status, name, {}, false};
  // Tested first, since such a failure is not about the image: the subject changes too.
  if (failedOnStandardOutput(end.code, end.cause)) {
    outcome.subject = kStandardOutput;
    outcome.standardOutput = true;
    outcome.what = describeFailure(end.code, end.cause);
  } else if (loadFailedWith(imageFile.findings, end.status)) {
    outcome.what = describeLoadFailure(imageFile.findings);
    outcome.atOffset = true;
  } else {
    outcome.what = describeFailure(end.code, end.cause);
  }
  return outcome;
}
