/*
 * Checks the buffered console output through the bytes that arrive on descriptor 1. Apart from the
 * pure hexDigits test, bodies run inside runCaptured, which returns the bytes written and a status
 * of -1 when the body came back normally. Text first gathers in a 256-byte buffer, so some tests
 * measure the output file midway to tell held text from written text. The failure test breaks
 * descriptor 1 itself and follows pendingFailure, the shared flag that silences the writers until
 * it is cleared.
 */
#include "console/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "console/failure.h"
#include "console/input.h"
#include "support/capture.h"
#include "support/terminal.h"

namespace {

// How many bytes have reached standard output (a file) so far.
off_t bytesWrittenOut() {
  // Text still held in the buffer is not part of the file's size, so a difference between this and
  // the text written so far shows what is being held.
  struct stat status;
  fstat(1, &status);
  return status.st_size;
}

TEST(Output, WriteNumberRightAlignsInItsWidthAndNeverCuts) {
  struct Case {
    std::uint32_t value;
    unsigned width;
    std::string expected;
  };
  // Width is a minimum: 615 in width 5 gets two blanks, while 255 in width 2 still prints its
  // three digits. Width 0 adds no blanks, and 0 itself prints one digit.
  const Case cases[] = {
      {0, 0, "0"},
      {7, 0, "7"},
      {4294967295u, 0, "4294967295"},
      {4, 2, " 4"},
      {42, 2, "42"},
      {255, 2, "255"},
      {0, 5, "    0"},
      {615, 5, "  615"},
      {65535, 5, "65535"},
      {123456, 5, "123456"},
      {4294967295u, 5, "4294967295"},
      {1, 40, std::string(39, ' ') + "1"},
  };
  for (const Case& c : cases) {
    Captured run = runCaptured([&] { writeNumber(c.value, c.width); });
    EXPECT_EQ(c.expected, run.output) << c.value << " in width " << c.width;
    EXPECT_EQ(-1, run.status);
  }
}

TEST(Output, HexDigitsGiveExactlyCountUpperCaseDigits) {
  struct Case {
    std::uint32_t value;
    unsigned count;
    std::string expected;
  };
  // The count selects the low digits, so 0x1A3 gives A3 for 2 and 0001A3 for 6. Counts beyond the
  // eight digits of 32 bits go on adding zeros.
  const Case cases[] = {
      {0x1A3, 2, "A3"},
      {0x1A3, 6, "0001A3"},
      {0, 2, "00"},
      {5, 2, "05"},
      {171, 2, "AB"},
      {0xABCDEF, 1, "F"},
      {0x12345678, 6, "345678"},
      {0xFFFFFFFF, 8, "FFFFFFFF"},
      {0xFF, 10, "00000000FF"},
      {0xFF, 255, std::string(253, '0') + "FF"},
  };
  for (const Case& c : cases) {
    // The view is compared within the expression that makes the digits, while the temporary
    // holding them is still alive.
    EXPECT_EQ(c.expected, hexDigits(c.value, c.count).view()) << c.value << ", " << c.count;
  }
}

TEST(Output, FixedTextStopsAtTheFirstNulOrTakesTheWholeField) {
  struct Case {
    std::string field;  // exactly the field's capacity
    std::string expected;
  };
  // Explicit lengths keep the NUL bytes in the strings; a plain literal would end at its first
  // NUL. Control and high bytes must pass through unchanged.
  const Case cases[] = {
      {std::string("Disk One\0\0\0\0\0\0\0\0", 16), "Disk One"},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      {std::string("\0BCDEFGH", 8), ""},
      {std::string("v1\0x", 4), "v1"},
      {std::string("\x01\t\x1A\x7F\x80\xE9\xFF\r", 8),
       std::string("\x01\t\x1A\x7F\x80\xE9\xFF\r", 8)},
  };
  for (const Case& c : cases) {
    // A heap copy of exactly the capacity, so a read past the field is caught.
    std::vector<char> field(c.field.begin(), c.field.end());
    Captured run =
        runCaptured([&] { writeFixedText(field.data(), static_cast<unsigned>(field.size())); });
    EXPECT_EQ(c.expected, run.output);
  }
}

TEST(Output, FullBufferStaysHeldUntilMoreTextFollows) {
  // Starting at -1 keeps a measurement that was not taken from passing as 0 bytes.
  off_t afterFull = -1, afterRead = -1, afterMore = -1;
  Captured run = runCaptured(
      [&] {
        writeText(std::string(200, 'a'));
        writeText(std::string(56, 'b'));
        afterFull = bytesWrittenOut();
        readKey();  // reading input writes nothing out
        afterRead = bytesWrittenOut();
        // The newline is byte 257: the 256 held bytes go out first and the newline stays held, so
        // the file measures 256, not 257.
        endLine();
        afterMore = bytesWrittenOut();
      },
      "x");
  EXPECT_EQ(0, afterFull);
  EXPECT_EQ(0, afterRead);
  EXPECT_EQ(256, afterMore);
  EXPECT_EQ(std::string(200, 'a') + std::string(56, 'b') + "\n", run.output);
}

TEST(Output, TextThatOverflowsTheBufferWritesOutTheFullPart) {
  off_t afterOverflow = -1;
  Captured run = runCaptured([&] {
    writeText(std::string(200, 'a'));
    // 56 of these bytes fill the buffer to 256 and it goes out; the other 44 are still held at the
    // measurement.
    writeText(std::string(100, 'b'));
    afterOverflow = bytesWrittenOut();
  });
  EXPECT_EQ(256, afterOverflow);
  EXPECT_EQ(std::string(200, 'a') + std::string(100, 'b'), run.output);
}

void closeOutput() { close(1); }

void outputToFullDevice() {
  // Writes to this device fail as if the disk were full. After dup2, descriptor 1 keeps it open,
  // so the extra descriptor can be closed.
  int full = open("/dev/full", O_WRONLY);
  dup2(full, 1);
  close(full);
}

// Carries the old limit from limitFileSize to restoreFileSize, which are called through plain
// function pointers and cannot capture state.
rlimit savedFileLimit;

// Files may grow to 100 bytes, so the write-out of 256 stores only 100.
void limitFileSize() {
  getrlimit(RLIMIT_FSIZE, &savedFileLimit);
  rlimit small = savedFileLimit;
  // Lowering just the soft limit lets the process raise it again later without privileges.
  small.rlim_cur = 100;
  // The default action of SIGXFSZ would end the process when a write starts at the limit; with the
  // signal ignored, that write returns an error.
  std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
}

void nothingToUndo() {}

void restoreFileSize() {
  // The limit goes back up before the signal regains its deadly default action.
  setrlimit(RLIMIT_FSIZE, &savedFileLimit);
  std::signal(SIGXFSZ, SIG_DFL);
}

TEST(Output, RefusedOrShortWriteOutRecords101AndDropsHeldText) {
  struct Case {
    const char* what;
    void (*breakOutput)();
    void (*undo)();
    std::string stored;  // what reached the file before the failure
  };
  const Case cases[] = {
      {"standard output closed", closeOutput, nothingToUndo, ""},
      {"standard output a full device", outputToFullDevice, nothingToUndo, ""},
      {"a short write", limitFileSize, restoreFileSize, std::string(100, 'a')},
  };
  for (const Case& c : cases) {
    std::uint16_t code = 0;
    Captured run = runCaptured([&] {
      // Keeps the capture file reachable once breakOutput has closed or redirected descriptor 1.
      int capture = dup(1);
      c.breakOutput();
      // Exactly fills the buffer, so nothing is written yet and the failure falls on the next
      // character.
      writeText(std::string(256, 'a'));
      writeChar('b');  // the full buffer is written out, and that fails
      code = pendingFailure;
      c.undo();
      // The duplicate shares the file offset, so after the short write "after" lands behind the
      // 100 bytes already stored.
      dup2(capture, 1);
      close(capture);
      // While the failure is pending every operation writes nothing.
      writeText("text");
      writeChar('c');
      writeNumber(5, 2);
      writeFixedText("xy", 2);
      endLine();
      writeOutConsole();
      // Clearing the code lets output work again. Only "after" may then appear, which shows that
      // the held text was dropped and not kept for a retry.
      pendingFailure = 0;
      writeText("after");
    });
    EXPECT_EQ(kWriteFailure, code) << c.what;
    EXPECT_EQ(c.stored + "after", run.output) << c.what;
  }
}

TEST(Output, OnATerminalEachOperationIsShownAtOnce) {
  Terminal terminal = openTerminal();
  if (terminal.master < 0) GTEST_SKIP() << "no pseudo-terminal on this system";
  std::string shown;
  runCaptured([&] {
    dup2(terminal.slave, 1);
    writeText("Cylinders: ");
    writeNumber(7, 2);
    // Read before the body ends, so the text must have been shown without a later write-out. The
    // two blanks are one from the text and one from width 2.
    shown = readTerminal(terminal, "Cylinders:  7");
  });
  closeTerminal(terminal);
  EXPECT_EQ("Cylinders:  7", shown);
}

}  // namespace

namespace {

TEST(Output, TellsWhetherItStandsAtTheStartOfALine) {
  struct Case {
    std::string text;
    bool atStart;
  };
  const Case cases[] = {
      {"", true}, {"Reading x", false}, {"Reading x\n", true}, {"a\nb", false}, {"\n\n", true}};
  for (const Case& c : cases) {
    // Begins as the wrong answer, so a body that never set it would fail the check.
    bool atStart = !c.atStart;
    Captured run = runCaptured([&] {
      writeText(c.text);
      atStart = outputAtLineStart();
    });
    EXPECT_EQ(c.atStart, atStart) << c.text;
  }
  // Held output written out, or past a full buffer, still counts.
  bool atStart = true;
  runCaptured([&] {
    // The ten bytes past the full buffer are then written out too. With the buffer empty, the
    // answer has to come from the last byte written, not from what is held.
    writeText(std::string(kOutputBufferSize + 10, 'x'));
    writeOutConsole();
    atStart = outputAtLineStart();
  });
  EXPECT_FALSE(atStart);
}

}  // namespace
