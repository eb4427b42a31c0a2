#include "console/recovery.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <string>

#include "console/failure.h"
#include "console/output.h"
#include "image/held_signals.h"
#include "image/save_steps.h"
#include "support/capture.h"
#include "support/report.h"

namespace {

// The work of a test: a plain procedure, run under the point by recovered.
void runBody(void* context) { (*static_cast<void (**)()>(context))(); }

// Runs body under the recovery point; true when it came back through the
// point, with end telling how.
bool recovered(void (*body)(), RecoveredEnd& end) { return !runRecoverable(runBody, &body, end); }

TEST(Recovery, AFailureReturnsWithItsStatusAndCauseAndWritesNoReport) {
  bool back = false;
  RecoveredEnd end{};
  Captured run = runCaptured([&] {
    back = recovered(
        [] {
          writeText("Reading disk.img");
          recordSystemFailure(ENOENT);
          checkIo();
          writeText("not reached");
        },
        end);
  });
  EXPECT_TRUE(back);
  EXPECT_EQ(-1, run.status);
  EXPECT_EQ("Reading disk.img", run.output);
  EXPECT_EQ(2, end.status);
  EXPECT_EQ(2, end.code);
  EXPECT_EQ(ENOENT, end.cause.systemError);
  EXPECT_EQ(0, pendingFailure);
  EXPECT_EQ(0, pendingCause.systemError);
}

TEST(Recovery, EveryEndOfTheProcessReturns) {
  struct Case {
    void (*body)();
    int status;
    std::uint16_t code;
  };
  const Case cases[] = {
      {[] { fatalError(kImageTooLarge); }, 201, 201},
      {[] { fatalError(300); }, 255, 300},
      {[] { endProcess(65); }, 65, 0},
      {[] { endProcess(0); }, 0, 0},
  };
  for (const Case& c : cases) {
    bool back = false;
    RecoveredEnd end{-1, 1, {1, true}};
    Captured run = runCaptured([&] { back = recovered(c.body, end); });
    EXPECT_TRUE(back) << c.status;
    EXPECT_EQ(-1, run.status);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(c.status, end.status);
    EXPECT_EQ(c.code, end.code);
    EXPECT_EQ(0, end.cause.systemError);
    EXPECT_FALSE(end.cause.standardOutput);
  }
}

TEST(Recovery, WorkThatEndsNormallyLeavesThePointDisarmedAndTheEndAsItWas) {
  bool back = true;
  RecoveredEnd end{7, 8, {9, true}};
  Captured run = runCaptured([&] {
    back = recovered([] { writeText("done"); }, end);
    fatalError(kShortRead);
  });
  EXPECT_FALSE(back);
  EXPECT_EQ(7, end.status);
  EXPECT_EQ(8, end.code);
  EXPECT_EQ(100, run.status);
  EXPECT_TRUE(parseReport(run.output).wellFormed) << run.output;
}

TEST(Recovery, OnceDisarmedAFailureEndsTheProcessWithItsReport) {
  RecoveredEnd end{};
  Captured run = runCaptured([&] {
    recovered([] { fatalError(kShortRead); }, end);
    writeText("Saving to disk.img.new");
    fatalError(kWriteFailure);
  });
  EXPECT_EQ(101, run.status);
  EXPECT_EQ(100, end.status);
  FailureReport report = parseReport(run.output);
  EXPECT_TRUE(report.wellFormed) << run.output;
  EXPECT_EQ("Saving to disk.img.new", report.before);
  EXPECT_EQ(101u, report.code);
}

// A failure while the save holds the ending signals back leaves them as they
// were before the work, whether the step that failed let them through first
// (endIfFailed) or not (a plain checkIo): the next image of a run must still
// end at Ctrl-C.
TEST(Recovery, AJumpLeavesTheSignalMaskAsItWasBeforeTheWork) {
  struct Case {
    const char* path;
    void (*body)();
  };
  const Case cases[] = {
      {"endIfFailed",
       [] {
         holdSignals();
         recordSystemFailure(EIO);
         endIfFailed(-1, nullptr);
       }},
      {"checkIo",
       [] {
         holdSignals();
         recordSystemFailure(EIO);
         checkIo();
       }},
  };
  for (const Case& c : cases) {
    sigset_t before, after;
    bool back = false;
    RecoveredEnd end{};
    runReturning([&] {
      ASSERT_EQ(0, sigprocmask(SIG_BLOCK, nullptr, &before));
      back = recovered(c.body, end);
      ASSERT_EQ(0, sigprocmask(SIG_BLOCK, nullptr, &after));
    });
    EXPECT_TRUE(back) << c.path;
    EXPECT_EQ(kWriteFailure, end.code) << c.path;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      EXPECT_EQ(0, sigismember(&before, signal)) << c.path << " " << signal;
      EXPECT_EQ(0, sigismember(&after, signal)) << c.path << " " << signal;
    }
  }
}

}  // namespace
