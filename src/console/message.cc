#include "console/message.h"

#include <sys/uio.h>

#include <cstring>
#include <type_traits>

#include "console/hex_tables.h"
#include "console/output.h"
#include "console/write_pieces.h"

namespace {

// An empty name is shown as a pair of quotes, so that a message still says
// what it is about.
std::string_view shownName(std::string_view name) { return name.empty() ? "''" : name; }

// A message assembled for standard error, written out when full and at its
// end.
struct MessageLine {
  char bytes[4096];
  std::size_t used;
};
static_assert(std::is_trivially_destructible_v<MessageLine>);

void writeOutLine(MessageLine& line) {
  iovec piece = {line.bytes, line.used};
  writePieces(2, &piece, 1);
  line.used = 0;
}

void appendToLine(MessageLine& line, std::string_view text) {
  while (!text.empty()) {
    if (line.used == sizeof line.bytes) writeOutLine(line);
    std::size_t room = sizeof line.bytes - line.used;
    std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(line.bytes + line.used, text.data(), n);
    line.used += n;
    text.remove_prefix(n);
  }
}

void appendNameToLine(MessageLine& line, std::string_view name) {
  name = shownName(name);
  while (!name.empty()) {
    if (sizeof line.bytes - line.used < 4) writeOutLine(line);
    line.used += escapeNamePart(name, line.bytes + line.used, sizeof line.bytes - line.used);
  }
}

// The system's own error number behind code, or 0 when none describes it.
int systemErrorBehind(std::uint16_t code, const FailureCause& cause) {
  // The cause may be stale, so its number counts only if it maps to this code: ENOENT fits code 2
  // but not kShortRead.
  if (cause.systemError == 0) return 0;
  if (failureCodeFor(cause.systemError) == code) return cause.systemError;
  // A failed write-out is 101 whatever the error, so EBADF, which maps to 6, is accepted here
  // through the standardOutput flag.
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

std::size_t escapeNamePart(std::string_view& name, char* out, std::size_t room) {
  std::size_t written = 0, taken = 0;
  for (; taken < name.size(); ++taken) {
    unsigned char byte = static_cast<unsigned char>(name[taken]);
    if (byte >= 0x20 && byte != 0x7F && byte != '\\') {
      if (written == room) break;
      out[written++] = static_cast<char>(byte);
    } else if (byte == '\\') {
      if (room - written < 2) break;
      out[written++] = '\\';
      out[written++] = '\\';
    } else {
      if (room - written < 4) break;
      out[written++] = '\\';
      out[written++] = 'x';
      out[written++] = kHexDigitChars[byte >> 4];
      out[written++] = kHexDigitChars[byte & 0xF];
    }
  }
  name.remove_prefix(taken);
  return written;
}

void writeName(std::string_view name) {
  name = shownName(name);
  char part[64];
  while (!name.empty() && pendingFailure == 0) {
    writeText({part, escapeNamePart(name, part, sizeof part)});
  }
}

void appendName(Text& text, std::string_view name) {
  name = shownName(name);
  char part[8];
  while (!name.empty() && text.length < sizeof text.bytes) {
    appendText(text, {part, escapeNamePart(name, part, sizeof part)});
  }
}

void writeMessage(std::string_view subject, std::string_view what) {
  writeMessage({}, subject, what);
}

void writeMessage(std::string_view lead, std::string_view subject, std::string_view what) {
  writeOutConsole();
  std::uint16_t pending = pendingFailure;
  FailureCause pendingWas = pendingCause;
  pendingFailure = 0;
  MessageLine line;
  line.used = 0;
  appendToLine(line, "drivetab: ");
  appendToLine(line, lead);
  appendNameToLine(line, subject);
  appendToLine(line, ": ");
  appendToLine(line, what);
  appendToLine(line, "\n");
  writeOutLine(line);
  pendingFailure = pending;
  pendingCause = pendingWas;
}

bool heldOutputWrittenOut() {
  writeOutConsole();
  if (pendingFailure == 0) return true;
  writeMessage(kStandardOutputSubject, describeFailure(pendingFailure, pendingCause).view());
  pendingFailure = 0;
  pendingCause = {0, false};
  return false;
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
      // strerrordesc_np gives null for a number it does not know.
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
