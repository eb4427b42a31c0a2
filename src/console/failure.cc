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
      return 217;
    case EINVAL:
      return 218;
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

// The common end never tests its own writes: what cannot be written is lost.
void writeReportLine(const char* lead, std::uint32_t value, bool withCode, std::uint16_t code) {
  pendingFailure = 0;
  writeText(lead);
  if (withCode) {
    writeNumber(code, 0);
    writeText(" at $");
  }
  writeText(hexDigits(value, 8).view());
  endLine();
}

[[noreturn]] [[gnu::noinline]] void failAt(std::uint16_t code, FailureCause cause,
                                           const void* location) {
  int status = code <= 255 ? code : 255;
  if (recoveryPoint.armed) returnToRecoveryPoint({status, code, cause});
  CallChain chain;
  captureCallChain(location, chain);

  pendingFailure = 0;
  writeOutConsole();

  std::uint32_t where = chain.location;
  writeReportLine("Runtime error ", where, true, code);
  writeReportLine("  $", where, false, 0);
  unsigned limit = outputIsTerminal() ? 9 : 257;
  for (unsigned i = 0; i < chain.count && i < limit; ++i) {
    writeReportLine("  $", chain.returns[i], false, 0);
  }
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
  if (recoveryPoint.armed) returnToRecoveryPoint({status, 0, {0, false}});
  writeOutConsole();
  exitProcess(status);
}
