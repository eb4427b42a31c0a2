/*
 * Checks error messages and the record kept of a failed write or system call. standardError
 * catches descriptor 2 while runCaptured catches standard output, so a test can compare both. A
 * failure is kept in the shared pendingFailure and pendingCause until checkIo takes it or a test
 * clears it, which is why some tests set pendingFailure to 0 by hand.
 */
#include "console/message.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "console/failure.h"
#include "console/output.h"
#include "support/capture.h"

namespace {

// Runs body with standard error on a file of its own, or on standard output
// when shared (2>&1), and gives back what reached standard error.
std::string standardError(const std::function<void()>& body, bool shared = false) {
  char path[] = "/tmp/drivetab-stderr-XXXXXX";
  int fd = mkstemp(path);
  // The file lives on without a name until its last descriptor is closed, so none is left in /tmp.
  unlink(path);
  int saved = dup(2);
  // With shared, nothing reaches fd and the result is empty.
  dup2(shared ? 1 : fd, 2);
  body();
  dup2(saved, 2);
  close(saved);
  std::string bytes;
  // Descriptor 2 was a duplicate of fd and moved the same file position, so reading has to go back
  // to the front.
  lseek(fd, 0, SEEK_SET);
  char chunk[512];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
  close(fd);
  return bytes;
}

TEST(Message, IsOneLineOnStandardErrorAfterTheHeldOutput) {
  std::string message;
  Captured run = runCaptured([&] {
    message = standardError([] {
      writeText("Reading disk.img");
      writeMessage("disk.img", "No such file or directory");
      // Prefix and name are joined with nothing between them, and the empty name is shown as ''.
      writeMessage("--set ", "", "the value is empty");
    });
  });
  EXPECT_EQ(
      "drivetab: disk.img: No such file or directory\n"
      "drivetab: --set '': the value is empty\n",
      message);
  EXPECT_EQ("Reading disk.img", run.output);

  // On one file the held output comes first.
  run = runCaptured([&] {
    standardError(
        [] {
          writeText("Reading disk.img\n");
          writeMessage("disk.img", "Permission denied");
          writeText("next\n");
        },
        true);
  });
  EXPECT_EQ("Reading disk.img\ndrivetab: disk.img: Permission denied\nnext\n", run.output);
}

// A name in a message, and on standard output as --check's lines and --set's
// output line show it, with the bytes that would break the line escaped.
TEST(Message, ANameStaysOnOneLineWithEveryByteShown) {
  struct Case {
    std::string name, shown;
  };
  const std::string beyond(4094, 'n');  // escapes across the message's 4096 bytes
  // Control bytes become \x and two upper-case digits. A backslash is doubled, which keeps it
  // apart from the start of an escape. Bytes from 0x80 up pass unchanged.
  const Case cases[] = {
      {"", "''"},
      {"disk.img", "disk.img"},
      {"a b", "a b"},
      {std::string("\0\x01\x1F\x7F", 4), "\\x00\\x01\\x1F\\x7F"},
      {"line\nend\r", "line\\x0Aend\\x0D"},
      {"back\\slash", "back\\\\slash"},
      {"\x80\xE9\xFF~ !", "\x80\xE9\xFF~ !"},
      {"''", "''"},
      {std::string(300, '\t'),
       [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "\\x09";
         return s;
       }()},
      {beyond + "\n\\\n", beyond + "\\x0A\\\\\\x0A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.substr(0, 40));
    std::string message;
    Captured run = runCaptured([&] {
      message = standardError([&] { writeMessage(c.name, "what"); });
      writeName(c.name);
    });
    EXPECT_EQ("drivetab: " + c.shown + ": what\n", message);
    EXPECT_EQ(c.shown, run.output);
  }
}

TEST(Message, AFailedWriteOutOfStandardOutputStaysPending) {
  Captured run = runCaptured([] {
    // Every write to /dev/full fails with ENOSPC. writeMessage pushes the held text out first, and
    // that failure must be recorded without keeping the message from standard error.
    int full = open("/dev/full", O_WRONLY);
    int saved = dup(1);
    dup2(full, 1);
    std::string message = standardError([] {
      writeText("lost");
      writeMessage("disk.img", "Is a directory");
    });
    dup2(saved, 1);
    close(saved);
    close(full);
    EXPECT_EQ("drivetab: disk.img: Is a directory\n", message);
    EXPECT_EQ(kWriteFailure, pendingFailure);
    EXPECT_TRUE(pendingCause.standardOutput);
    EXPECT_EQ(ENOSPC, pendingCause.systemError);
    EXPECT_TRUE(failedOnStandardOutput(pendingFailure, pendingCause));
    pendingFailure = 0;
  });
  EXPECT_EQ(-1, run.status);
}

TEST(Message, TheCauseIsRecordedWithTheFirstFailureAndTakenByCheckIo) {
  pendingFailure = 0;
  recordSystemFailure(ENOENT);
  // The first failure wins: EACCES would give 5, but the 2 from ENOENT stays, and its cause with
  // it.
  recordSystemFailure(EACCES);
  EXPECT_EQ(2, pendingFailure);
  EXPECT_EQ(ENOENT, pendingCause.systemError);
  EXPECT_FALSE(pendingCause.standardOutput);
  Captured run = runCaptured([] {
    // Status 5 can come out only if runCaptured starts with nothing pending; otherwise the 2 from
    // above would win.
    recordSystemFailure(EROFS);
    checkIo();
  });
  EXPECT_EQ(5, run.status);
  EXPECT_EQ(0, pendingFailure);
  EXPECT_EQ(0, pendingCause.systemError);
}

TEST(Message, DescribesTheSystemErrorWhereItGaveTheCodeAndTheCodeOtherwise) {
  struct Case {
    std::uint16_t code;
    FailureCause cause;
    const char* expected;
  };
  // The system's text is used when its error number leads to the code, as ENOENT does to 2, or for
  // 101 with the standard output flag and a nonzero number. Otherwise the code's own text is used:
  // 100 beside ENOENT is still the image that ends too early.
  const Case cases[] = {
      {2, {ENOENT, false}, "No such file or directory"},
      {5, {EACCES, false}, "Permission denied"},
      {5, {EISDIR, false}, "Is a directory"},
      {3, {ENAMETOOLONG, false}, "File name too long"},
      {1, {EPERM, false}, "Operation not permitted"},
      {101, {ENOSPC, true}, "No space left on device"},
      // Standard output's write-out is 101 whatever the system said.
      {101, {EBADF, true}, "Bad file descriptor"},
      {101, {0, true}, "a write moved no byte"},
      // A fixed code set directly, behind which an older error number stands.
      {5, {0, false}, "not a regular file"},
      {100, {ENOENT, false}, "the image ends too early"},
      {101, {EBADF, false}, "a write moved no byte"},
      {201, {0, false}, "the image is too large"},
      {203, {ENOMEM, false}, "no memory for the end part of the image"},
      {65535, {0, false}, "failure 65535"},
      {4000, {4000, false}, "system error 4000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, describeFailure(c.code, c.cause).view()) << c.code;
  }
  // It takes both the code 101 and the flag; either one alone is not enough.
  EXPECT_FALSE(failedOnStandardOutput(5, {EACCES, true}));
  EXPECT_FALSE(failedOnStandardOutput(101, {ENOSPC, false}));
}

}  // namespace
