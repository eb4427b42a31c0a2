#include "console/failure.h"

#include <cerrno>

#include "console/backtrace.h"
#include "console/output.h"
#include "console/process_exit.h"

std::uint16_t pendingFailure = 0;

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
  if (pendingFailure == 0) pendingFailure = failureCodeFor(errorNumber);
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

[[noreturn]] [[gnu::noinline]] void failAt(std::uint16_t code, const void* location) {
  CallChain chain;
  captureCallChain(location, chain);
  int status = code <= 255 ? code : 255;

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
  pendingFailure = 0;
  failAt(code, __builtin_return_address(0));
}

[[gnu::noinline]] void fatalError(std::uint16_t code) { failAt(code, __builtin_return_address(0)); }

void endProcess(int status) {
  writeOutConsole();
  exitProcess(status);
}
