#include "console/failure.h"

#include <cerrno>

#include "console/backtrace.h"
#include "console/output.h"
#include "console/process_exit.h"
#include "console/recovery.h"

std::uint16_t pendingFailure = 0;
FailureCause pendingCause = {0, false};

std::uint16_t failureCodeFor(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
      return 2;
    case ENAMETOOLONG:
      return 3;
    case ENFILE:
    case EMFILE:
      return 4;
    case EACCES:
    case EEXIST:
    case EISDIR:
    case EROFS:
    case ENOTEMPTY:
      return 5;
    case EBADF:
      return 6;
    case EINTR:
    case EIO:
    case EAGAIN:
    case ENOSPC:
    case EPIPE:
      return kWriteFailure;
    case ENOMEM:
    case EFAULT:
      return kRequestWithoutMemory;
    case EINVAL:
      return kInvalidRequest;
    default:
      // Linux error numbers are small positive values; anything outside the
      // code range still has to be reported as a failure.
      if (errorNumber <= 0 || errorNumber > 65535) return 65535;
      return static_cast<std::uint16_t>(errorNumber);
  }
}

void recordSystemFailure(int errorNumber) {
  if (pendingFailure != 0) return;
  pendingFailure = failureCodeFor(errorNumber);
  pendingCause = {errorNumber, false};
}

namespace {

// On a terminal a report lists at most this many calls, so that it stays on
// one screen; elsewhere every call that the chain keeps.
constexpr unsigned kTerminalChainLines = 9;

// The common end never tests its own writes: what cannot be written is lost.
// Each line of the report starts with the pending failure cleared, so that a
// line that could not be written does not silence the next.

// "Runtime error ", the code, " at $" and the location.
void writeReportHead(std::uint16_t code, std::uint32_t location) {
  pendingFailure = 0;
  writeText("Runtime error ");
  writeNumber(code, 0);
  writeText(" at $");
  writeText(hexDigits(location, 8).view());
  endLine();
}

// "  $" and one place: the location again, or a call of the chain.
void writeChainLine(std::uint32_t place) {
  pendingFailure = 0;
  writeText("  $");
  writeText(hexDigits(place, 8).view());
  endLine();
}

[[noreturn]] [[gnu::noinline]] void failAt(std::uint16_t code, FailureCause cause,
                                           const void* location) {
  int status = code <= 255 ? code : 255;
  returnToRecoveryPoint({status, code, cause});
  CallChain chain;
  captureCallChain(location, chain);

  pendingFailure = 0;
  writeOutConsole();

  writeReportHead(code, chain.location);
  writeChainLine(chain.location);
  unsigned limit = outputIsTerminal() ? kTerminalChainLines : kMaxCallChain;
  for (unsigned i = 0; i < chain.count && i < limit; ++i) writeChainLine(chain.returns[i]);
  pendingFailure = 0;
  endLine();
  writeOutConsole();
  exitProcess(status);
}

}  // namespace

[[gnu::noinline]] void checkIo() {
  if (pendingFailure == 0) return;
  std::uint16_t code = pendingFailure;
  FailureCause cause = pendingCause;
  pendingFailure = 0;
  pendingCause = {0, false};
  failAt(code, cause, __builtin_return_address(0));
}

[[gnu::noinline]] void fatalError(std::uint16_t code) {
  failAt(code, {0, false}, __builtin_return_address(0));
}

void endProcess(int status) {
  returnToRecoveryPoint({status, 0, {0, false}});
  writeOutConsole();
  exitProcess(status);
}
