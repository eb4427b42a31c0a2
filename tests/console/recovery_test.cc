/*
 * Checks that a failure or process end inside an armed recovery point jumps back to the caller
 * instead of ending the process. recovered sets the jump target, arms the point and runs the body;
 * on a jump, status, code and cause are left in recoveryPoint.end. Once the point is disarmed, the
 * same calls end the process and write a report.
 */
#include "console/recovery.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "console/failure.h"
#include "console/output.h"
#include "support/capture.h"
#include "support/report.h"

namespace {

// Runs body under an armed recovery point; true when it came back through the
// point, with recoveryPoint.end telling how.
bool recovered(void (*body)()) {
  // Returns 0 when setting the target and nonzero when a jump arrives. The point is armed only
  // after this, so no jump can use an unfilled target; the 0 argument leaves the signal mask
  // unsaved.
  if (sigsetjmp(recoveryPoint.jump, 0) == 0) {
    recoveryPoint.armed = true;
    body();
    // Must happen before returning, since jumping into a finished call is undefined. On the jump
    // path the point comes back already disarmed.
    recoveryPoint.armed = false;
    return false;
  }
  return true;
}

TEST(Recovery, AFailureReturnsWithItsStatusAndCauseAndWritesNoReport) {
  bool back = false;
  Captured run = runCaptured([&] {
    back = recovered([] {
      writeText("Reading disk.img");
      // Recording alone does not leave the body; checkIo finds the pending failure and jumps.
      recordSystemFailure(ENOENT);
      checkIo();
      writeText("not reached");
    });
  });
  EXPECT_TRUE(back);
  EXPECT_EQ(-1, run.status);
  EXPECT_EQ("Reading disk.img", run.output);
  EXPECT_FALSE(recoveryPoint.armed);
  EXPECT_EQ(2, recoveryPoint.end.status);
  EXPECT_EQ(2, recoveryPoint.end.code);
  EXPECT_EQ(ENOENT, recoveryPoint.end.cause.systemError);
  EXPECT_EQ(0, pendingFailure);
  EXPECT_EQ(0, pendingCause.systemError);
}

TEST(Recovery, EveryEndOfTheProcessReturns) {
  struct Case {
    void (*body)();
    int status;
    std::uint16_t code;
  };
  // The status is capped at 255 while the code stays whole, as with 300. endProcess jumps back
  // even for status 0 and leaves code 0.
  const Case cases[] = {
      {[] { fatalError(kImageTooLarge); }, 201, 201},
      {[] { fatalError(300); }, 255, 300},
      {[] { endProcess(65); }, 65, 0},
      {[] { endProcess(0); }, 0, 0},
  };
  for (const Case& c : cases) {
    bool back = false;
    Captured run = runCaptured([&] { back = recovered(c.body); });
    EXPECT_TRUE(back) << c.status;
    EXPECT_EQ(-1, run.status);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(c.status, recoveryPoint.end.status);
    EXPECT_EQ(c.code, recoveryPoint.end.code);
    EXPECT_EQ(0, recoveryPoint.end.cause.systemError);
  }
}

TEST(Recovery, WorkThatEndsNormallyLeavesThePointDisarmed) {
  bool back = true;
  Captured run = runCaptured([&] { back = recovered([] { writeText("done"); }); });
  EXPECT_FALSE(back);
  EXPECT_FALSE(recoveryPoint.armed);
  EXPECT_EQ("done", run.output);
}

TEST(Recovery, OnceDisarmedAFailureEndsTheProcessWithItsReport) {
  Captured run = runCaptured([] {
    // This failure uses up the point, so the later fatalError finds none armed and ends the
    // process.
    recovered([] { fatalError(kShortRead); });
    writeText("Saving to disk.img.new");
    fatalError(kWriteFailure);
  });
  EXPECT_EQ(101, run.status);
  FailureReport report = parseReport(run.output);
  EXPECT_TRUE(report.wellFormed) << run.output;
  EXPECT_EQ("Saving to disk.img.new", report.before);
  EXPECT_EQ(101u, report.code);
}

}  // namespace
