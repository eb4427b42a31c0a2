// Failures and the ends of the process. Every file and console primitive
// records its failure in pendingFailure and returns; the caller runs checkIo
// right after it, which ends the process with a failure report on standard
// output. endProcess is the only other way out.
#pragma once

#include <cstdint>
#include <type_traits>

// The pending failure code; 0 while no failure is pending.
extern std::uint16_t pendingFailure;

// What lies behind the pending failure, for the messages of the options: the
// system's error number where a system request failed (0 otherwise), and
// whether the write-out of standard output failed. Set with pendingFailure by
// recordSystemFailure and the console's write-out, and taken and cleared with
// it by checkIo. Where a failure code is set directly, it may be stale: it
// describes the failure only as failureCause says.
struct FailureCause {
  int systemError;
  bool standardOutput;
};
static_assert(std::is_trivially_destructible_v<FailureCause>);
extern FailureCause pendingCause;

// Ends the process through fatalError when a failure is pending; otherwise
// returns. The report's location is the place that called checkIo.
void checkIo();

// Writes out held output, then the failure report, and ends the process with
// the code as exit status (255 for codes above 255). The report's location is
// the place that called fatalError.
[[noreturn]] void fatalError(std::uint16_t code);

// Writes out held output and ends the process with status, without a report.
[[noreturn]] void endProcess(int status);

// The failure code for a system error number: ENOENT 2, ENAMETOOLONG 3,
// ENFILE/EMFILE 4, EACCES/EEXIST/EISDIR/EROFS/ENOTEMPTY 5, EBADF 6,
// EINTR/EIO/EAGAIN/ENOSPC/EPIPE 101 (kWriteFailure), ENOMEM/EFAULT 217
// (kRequestWithoutMemory), EINVAL 218 (kInvalidRequest), any other number
// itself.
std::uint16_t failureCodeFor(int errorNumber);

// Records the failure code for errorNumber, and errorNumber as its cause,
// unless a failure is already pending.
void recordSystemFailure(int errorNumber);

// Fixed failure codes. An image that is not a regular file (a FIFO, a socket,
// a device, a directory) is refused like a file the user may not open.
constexpr std::uint16_t kNotRegularFile = 5;
constexpr std::uint16_t kShortRead = 100;
constexpr std::uint16_t kWriteFailure = 101;
constexpr std::uint16_t kInvalidNumber = 106;
constexpr std::uint16_t kImageTooLarge = 201;
// A save refused because it would drop an edit (one that lies beyond the data
// the image holds) or the only copy of what the load could not read.
constexpr std::uint16_t kSaveRefused = 202;
constexpr std::uint16_t kNoMemory = 203;
// A system request that found no memory or was handed an address outside the
// process (ENOMEM, EFAULT), and one that refused its arguments (EINVAL).
constexpr std::uint16_t kRequestWithoutMemory = 217;
constexpr std::uint16_t kInvalidRequest = 218;
