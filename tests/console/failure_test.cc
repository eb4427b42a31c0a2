/*
 * Checks how a failure is recorded, reported and turned into an exit status. A failure code waits
 * in the global pendingFailure until checkIo finds it and ends the process, while fatalError ends
 * it at once with a given code. The tests run such code under runCaptured, then take the printed
 * report apart with parseReport to look at its code, location and chain of calls.
 */
#include "console/failure.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "console/output.h"
#include "support/capture.h"
#include "support/report.h"
#include "support/terminal.h"

namespace {

TEST(Failure, EverySystemErrorHasItsCode) {
  struct Case {
    int errorNumber;
    std::uint16_t code;
  };
  // Several errors share a code, such as 5 for EACCES and EROFS. The last three, ESPIPE, EPERM and
  // ENOTDIR, keep their own Linux numbers as the code.
  constexpr Case cases[] = {
      {ENOENT, 2},   {ENAMETOOLONG, 3}, {ENFILE, 4},    {EMFILE, 4},   {EACCES, 5},   {EEXIST, 5},
      {EISDIR, 5},   {EROFS, 5},        {ENOTEMPTY, 5}, {EBADF, 6},    {EINTR, 101},  {EIO, 101},
      {EAGAIN, 101}, {ENOSPC, 101},     {EPIPE, 101},   {ENOMEM, 217}, {EFAULT, 217}, {EINVAL, 218},
      {ESPIPE, 29},  {EPERM, 1},        {ENOTDIR, 20},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, failureCodeFor(c.errorNumber)) << c.errorNumber;
}

TEST(Failure, TheFirstRecordedFailureStaysPending) {
  pendingFailure = 0;
  recordSystemFailure(ENOENT);
  // EBADF alone would give 6, so the 2 expected below can come only from the first call.
  recordSystemFailure(EBADF);
  EXPECT_EQ(2, pendingFailure);
  pendingFailure = 0;
}

TEST(Failure, ReportFollowsHeldOutputAndGivesTheCodeAsStatus) {
  struct Case {
    std::uint16_t code;
    int status;
  };
  // A process status has eight bits. Codes above 255 are held at 255, since the low eight bits of
  // 256 would be 0 and look like success.
  constexpr Case cases[] = {{2, 2}, {106, 106}, {255, 255}, {256, 255}, {300, 255}, {65535, 255}};
  for (const Case& c : cases) {
    Captured run = runCaptured([&] {
      writeText("Reading karvo.7700");
      fatalError(c.code);
    });
    FailureReport report = parseReport(run.output);
    EXPECT_TRUE(report.wellFormed) << run.output;
    EXPECT_EQ("Reading karvo.7700", report.before);
    EXPECT_EQ(c.code, report.code);
    EXPECT_EQ(c.status, run.status);
    // Every active call is shown, up to the test program's main.
    EXPECT_GE(report.chain.size(), 1u);
  }
}

TEST(Failure, CheckIoEndsWithThePendingCode) {
  Captured run = runCaptured([] {
    writeText("Cylinders: ");
    pendingFailure = kInvalidNumber;
    checkIo();
    writeText("not reached");
  });
  FailureReport report = parseReport(run.output);
  EXPECT_TRUE(report.wellFormed) << run.output;
  EXPECT_EQ("Cylinders: ", report.before);
  EXPECT_EQ(106u, report.code);
  EXPECT_EQ(106, run.status);
  // checkIo has taken the code on its way out, so nothing is left for later input or output to
  // trip over.
  EXPECT_EQ(0, pendingFailure);
}

TEST(Failure, CheckIoWithNothingPendingGoesOn) {
  Captured run = runCaptured([] {
    checkIo();
    writeText("goes on");
  });
  EXPECT_EQ("goes on", run.output);
  // A status of -1 means that the body returned without ending the process.
  EXPECT_EQ(-1, run.status);
}

TEST(Failure, EndProcessWritesOutHeldOutputWithoutReport) {
  for (int status : {0, 1}) {
    Captured run = runCaptured([&] {
      writeText("held text");
      endProcess(status);
    });
    EXPECT_EQ("held text", run.output);
    EXPECT_EQ(status, run.status);
  }
}

// Where the test program is loaded; report addresses are relative to it.
std::uintptr_t programBase() {
  std::uintptr_t base = 0;
  // The first object visited is the program itself, so the callback stores its load address and
  // returns nonzero to stop before the shared libraries.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
        return 1;
      },
      &base);
  return base;
}

// Volatile, so that the stores after the calls cannot be optimised away.
volatile int afterCheck = 0;

// Kept out of line so that each function has code of its own, and a reported address can be
// matched to one of them.
[[gnu::noinline]] void failFromFirstPlace() { fatalError(7); }
[[gnu::noinline]] void checkFromSecondPlace() {
  pendingFailure = 8;
  checkIo();
  afterCheck = 1;  // keeps the call from becoming a jump
}

TEST(Failure, ReportLocationIsThePlaceThatFoundTheFailure) {
  struct Case {
    void (*place)();
    std::uint16_t code;
  };
  const Case cases[] = {{failFromFirstPlace, 7}, {checkFromSecondPlace, 8}};
  for (const Case& c : cases) {
    Captured run = runCaptured(c.place);
    FailureReport report = parseReport(run.output);
    ASSERT_TRUE(report.wellFormed) << run.output;
    EXPECT_EQ(c.code, report.code);
    // The return address of the call lies inside the small function that made it.
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(c.place) - programBase();
    // Strictly greater, because a return address follows the call instruction and so cannot be the
    // function's first byte. The 256 is a generous bound for so small a function.
    EXPECT_GT(report.location, start);
    EXPECT_LT(report.location, start + 256);
  }
}

// Depth 12 gives 13 nested calls, for 12 down to 0, which is more than a terminal report shows.
[[gnu::noinline]] void failAtDepth(int depth) {
  if (depth == 0) {
    pendingFailure = 9;
    checkIo();
  } else {
    failAtDepth(depth - 1);
  }
  afterCheck = depth;  // keeps the call from becoming a jump
}

TEST(Failure, ReportShowsEveryCallToAFileButNineOnATerminal) {
  Captured toFile = runCaptured([] { failAtDepth(12); });
  FailureReport fileReport = parseReport(toFile.output);
  EXPECT_TRUE(fileReport.wellFormed) << toFile.output;
  EXPECT_GE(fileReport.chain.size(), 12u);

  Terminal terminal = openTerminal();
  if (terminal.master < 0) GTEST_SKIP() << "no pseudo-terminal on this system";
  Captured onTerminal = runCaptured([&] {
    // Done inside the body, so that the terminal takes the place of the capture's own standard
    // output.
    dup2(terminal.slave, 1);
    failAtDepth(12);
  });
  std::string shown = readTerminal(terminal, "\n\n");
  closeTerminal(terminal);
  FailureReport terminalReport = parseReport(shown);
  EXPECT_TRUE(terminalReport.wellFormed) << shown;
  EXPECT_EQ(9u, terminalReport.chain.size());
  // This 9 is the failure code set in failAtDepth, not the number of calls shown.
  EXPECT_EQ(9, onTerminal.status);
  // The same calls, innermost first.
  for (unsigned i = 0; i < 9 && i < fileReport.chain.size(); ++i) {
    // The two runs start from different lambdas, but the nine innermost places all lie within the
    // 13 nested calls, so they agree.
    EXPECT_EQ(fileReport.chain[i], terminalReport.chain[i]) << i;
  }
}

TEST(Failure, AReportThatCannotBeWrittenKeepsTheStatus) {
  Captured run = runCaptured([] {
    // Writes to /dev/full fail with ENOSPC, which has code 101; the status must still be the 2
    // that was being reported.
    int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
    close(full);
    writeText("lost");
    fatalError(2);
  });
  EXPECT_EQ(2, run.status);
}

}  // namespace
