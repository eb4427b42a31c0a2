#include "console/message.h"

#include <sys/uio.h>

#include <cstring>

#include "console/output.h"
#include "console/write_pieces.h"

namespace {

iovec piece(std::string_view text) { return {const_cast<char*>(text.data()), text.size()}; }

// The system's own error number behind code, or 0 when none describes it.
int systemErrorBehind(std::uint16_t code, const FailureCause& cause) {
  if (cause.systemError == 0) return 0;
  if (failureCodeFor(cause.systemError) == code) return cause.systemError;
  return failedOnStandardOutput(code, cause) ? cause.systemError : 0;
}

std::string_view fixedText(std::uint16_t code) {
  switch (code) {
    case kNotRegularFile:
      return "not a regular file";
    case kShortRead:
      return "the image ends too early";
    case kWriteFailure:
      return "a write moved no byte";
    case kInvalidNumber:
      return "not a number";
    case kImageTooLarge:
      return "the image is too large";
    case kNoMemory:
      return "no memory for the end part of the image";
    default:
      return {};
  }
}

}  // namespace

void writeMessage(std::string_view subject, std::string_view what) {
  writeOutConsole();
  std::uint16_t pending = pendingFailure;
  FailureCause pendingWas = pendingCause;
  pendingFailure = 0;
  iovec pieces[] = {piece("drivetab: "), piece(subject), piece(subject.empty() ? "" : ": "),
                    piece(what), piece("\n")};
  writePieces(2, pieces, sizeof pieces / sizeof pieces[0]);
  pendingFailure = pending;
  pendingCause = pendingWas;
}

bool failedOnStandardOutput(std::uint16_t code, const FailureCause& cause) {
  return code == kWriteFailure && cause.standardOutput;
}

Text describeFailure(std::uint16_t code, const FailureCause& cause) {
  Text text;
  if (int error = systemErrorBehind(code, cause); error != 0) {
    // The description without translation, which needs no memory of its own.
    if (const char* described = strerrordesc_np(error)) {
      assignText(text, described);
    } else {
      assignText(text, "system error ");
      appendDecimal(text, static_cast<unsigned>(error));
    }
    return text;
  }
  std::string_view fixed = fixedText(code);
  if (!fixed.empty()) {
    assignText(text, fixed);
  } else {
    assignText(text, "failure ");
    appendDecimal(text, code);
  }
  return text;
}
