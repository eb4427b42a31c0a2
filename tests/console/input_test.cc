/*
 * Checks reading from standard input: single keys, lines, numbers, and what happens at line ends,
 * at the end of input and after a failure. The readers share one buffer and the global
 * pendingFailure, so the tests mostly look at what one call leaves for the next. Most input comes
 * as the second argument of runCaptured; where timing or the kind of descriptor matters, the body
 * puts its own file or pipe on descriptor 0.
 */
#include "console/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "console/failure.h"
#include "support/capture.h"
#include "support/report.h"

namespace {

// The rest of the input, up to its end (or a failure, or far more than any
// test gives).
std::string restOfInput() {
  std::string rest;
  while (rest.size() < 1000) {
    char c = readKey();
    // The end is told by readKeyMetEnd and not by the character, so a real byte 26 stays part of
    // the result.
    if (readKeyMetEnd() || pendingFailure != 0) break;
    rest += c;
  }
  return rest;
}

TEST(Input, ReadNumberTakesEveryNumeralForm) {
  struct Case {
    std::string answer;  // the test adds a next line "Z" after it
    std::uint32_t value;
    std::uint16_t code;
  };
  // A refused answer gives 0 together with kInvalidNumber. The largest 32-bit value is taken, and
  // one more is refused rather than wrapped to 0. Blank lines before a number are passed over, and
  // "1 2" gives 1 because reading stops at the space.
  const Case cases[] = {
      {" \t 42 \t\n", 42, 0},
      {"+5\n", 5, 0},
      {"$1F\n", 31, 0},
      {"0x1f\n", 31, 0},
      {"0X1F\n", 31, 0},
      {"X1F\n", 31, 0},
      {"x1f\n", 31, 0},
      {"+$1F\n", 31, 0},
      {"%101\n", 5, 0},
      {"&17\n", 15, 0},
      {"000123\n", 123, 0},
      {"0\n", 0, 0},
      {"4294967295\n", 4294967295u, 0},
      {"$FFFFFFFF\n", 4294967295u, 0},
      {"4294967296\n", 0, kInvalidNumber},
      {"$100000000\n", 0, kInvalidNumber},
      {"-5\n", 0, kInvalidNumber},
      {"-0\n", 0, kInvalidNumber},
      {"12x\n", 0, kInvalidNumber},
      {"abc\n", 0, kInvalidNumber},
      {"$\n", 0, kInvalidNumber},
      {"0x\n", 0, kInvalidNumber},
      {"+\n", 0, kInvalidNumber},
      {"%2\n", 0, kInvalidNumber},
      {"&8\n", 0, kInvalidNumber},
      {"00x5\n", 0, kInvalidNumber},
      {"1 2\n", 1, 0},
      {"\n5\n", 5, 0},
      {"\r\n \r\n7\r\n", 7, 0},
      {"", 0, 0},  // the end of input: no next line either
  };
  for (const Case& c : cases) {
    std::string input = c.answer.empty() ? "" : c.answer + "Z";
    // No case expects 99, so a variable that was not set shows up.
    std::uint32_t value = 99;
    std::uint16_t code = 99;
    std::string rest;
    Captured run = runCaptured(
        [&] {
          value = readNumber();
          code = pendingFailure;
          // Has to come before skipLine: while a failure is pending nothing is read, so the rest
          // of the line would stay and the "Z" check would fail.
          pendingFailure = 0;
          skipLine();
          rest = restOfInput();
        },
        input);
    EXPECT_EQ(c.value, value) << c.answer;
    EXPECT_EQ(c.code, code) << c.answer;
    // skipLine discards the rest of the answer's line and nothing more.
    EXPECT_EQ(c.answer.empty() ? "" : "Z", rest) << c.answer;
    EXPECT_EQ("", run.output);
  }
}

TEST(Input, LineEndsForReadLineAndSkipLine) {
  struct Case {
    std::string input;
    std::string line;  // what readLine(50) gives
    std::string rest;  // what is left after skipLine
  };
  // readLine leaves the line end for skipLine. For "\nZ", had readLine taken the line feed,
  // skipLine would discard the "Z" as well. In the last case it stops after 50 characters, and
  // skipLine drops the ten left over along with the line feed.
  const Case cases[] = {
      {"ab\r\nZ", "ab", "Z"},
      {"ab\nZ", "ab", "Z"},
      {"ab\rZ", "ab", "Z"},
      {"ab\r", "ab", ""},
      {"ab", "ab", ""},
      {"\nZ", "", "Z"},
      {"\r\nZ", "", "Z"},
      {std::string("a\0\x1A\t\xE9 b\n", 8) + "Z", std::string("a\0\x1A\t\xE9 b", 7), "Z"},
      {std::string(50, 'n') + std::string(10, 'x') + "\nZ", std::string(50, 'n'), "Z"},
  };
  for (const Case& c : cases) {
    std::string line, rest;
    runCaptured(
        [&] {
          line = std::string(readLine(50).view());
          skipLine();
          rest = restOfInput();
        },
        c.input);
    EXPECT_EQ(c.line, line) << c.input;
    EXPECT_EQ(c.rest, rest) << c.input;
  }
}

TEST(Input, CarriageReturnAtTheEndOfAReadWaitsForALineFeed) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  ASSERT_EQ(3, write(ends[1], "ab\r", 3));
  // The rest of the input comes once the first read has taken "ab\r"; a
  // guard sends it after five seconds, so a reader that waits at the wrong
  // place fails the test instead of hanging it.
  std::mutex mutex;
  std::condition_variable sentSignal;
  bool sent = false;
  // Called by both the test and the guard; the flag, read and set under the mutex, lets just the
  // first call write and close. Closing the write end is what gives restOfInput its end of input.
  auto sendRest = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    if (sent) return;
    sent = true;
    EXPECT_EQ(2, write(ends[1], "\nZ", 2));
    close(ends[1]);
    sentSignal.notify_all();
  };
  std::thread guard([&] {
    {
      // The inner block releases the lock before sendRest takes the same mutex, which would
      // otherwise deadlock.
      std::unique_lock<std::mutex> lock(mutex);
      if (sentSignal.wait_for(lock, std::chrono::seconds(5), [&] { return sent; })) return;
    }
    sendRest();
  });
  std::string line, rest;
  runCaptured([&] {
    dup2(ends[0], 0);
    close(ends[0]);
    // Must return on the carriage return alone, since the line feed has not been sent yet.
    line = std::string(readLine(50).view());
    sendRest();
    // Only here may the reader wait for more, to learn that the line feed belongs to the carriage
    // return. Taking that return as a whole line end would leave "\nZ" as the rest.
    skipLine();
    rest = restOfInput();
  });
  guard.join();
  EXPECT_EQ("ab", line);
  EXPECT_EQ("Z", rest);
}

TEST(Input, MenuKeysAndLinesTypedAhead) {
  std::string keys;
  runCaptured(
      [&] {
        // The passes go: "3", dropping "abc"; the empty line's line feed, dropping "whole line";
        // "q", dropping its line end; then the end of input, which gives character 26.
        for (int i = 0; i < 4; ++i) {
          keys += readKey();
          skipLine();
        }
      },
      "3abc\n\nwhole line\nq\n");
  // An empty line gives its line feed; skipLine then discards the next line.
  EXPECT_EQ("3\nq\x1A", keys);
}

TEST(Input, ReadKeyTellsTheEndOfInputFromAByte26) {
  char first = 0, second = 0;
  // Both flags start as the opposite of what is expected, so a call that changes nothing fails the
  // test.
  bool firstMetEnd = true, secondMetEnd = false;
  runCaptured(
      [&] {
        first = readKey();
        firstMetEnd = readKeyMetEnd();
        second = readKey();
        secondMetEnd = readKeyMetEnd();
      },
      "\x1A");
  EXPECT_EQ(26, first);
  EXPECT_FALSE(firstMetEnd);
  EXPECT_EQ(26, second);
  EXPECT_TRUE(secondMetEnd);
}

TEST(Input, TheEndOfInputIsNotRemembered) {
  char atEnd = 0, later = 0;
  runCaptured([&] {
    char path[] = "/tmp/drivetab-input-XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    // Opened anew by path, before the name is removed, so that the writer has a file position of
    // its own. A duplicate descriptor would share the reader's position, and the write would move
    // it past the "k".
    int writer = open(path, O_WRONLY);
    unlink(path);
    dup2(file, 0);
    close(file);
    atEnd = readKey();
    ASSERT_EQ(1, write(writer, "k", 1));  // more input arrives after the end
    later = readKey();
    close(writer);
  });
  EXPECT_EQ(kEndOfInputChar, atEnd);
  EXPECT_EQ('k', later);
}

// Opening a directory for reading works, but read then fails with EISDIR, which has code 5.
void inputIsADirectory() {
  int directory = open("/", O_RDONLY | O_DIRECTORY);
  dup2(directory, 0);
  close(directory);
}

void inputIsClosed() { close(0); }

TEST(Input, RefusedReadRecordsTheSystemsCode) {
  struct Case {
    const char* what;
    void (*setUp)();
    std::uint16_t code;
  };
  const Case cases[] = {{"a directory", inputIsADirectory, 5}, {"closed", inputIsClosed, 6}};
  for (const Case& c : cases) {
    std::uint32_t value = 99;
    std::uint16_t code = 0;
    Captured run = runCaptured([&] {
      // Runs inside the body, because it must change the descriptor 0 that the capture has set up.
      c.setUp();
      value = readNumber();
      code = pendingFailure;
      // Ends the run, so value and code have to be stored before it.
      checkIo();
    });
    EXPECT_EQ(0u, value) << c.what;
    EXPECT_EQ(c.code, code) << c.what;
    EXPECT_EQ(c.code, run.status) << c.what;
    FailureReport report = parseReport(run.output);
    EXPECT_TRUE(report.wellFormed) << run.output;
    EXPECT_EQ(c.code, report.code) << c.what;
  }
}

TEST(Input, WhileAFailureIsPendingNothingIsRead) {
  char key = 1;
  std::string line = "x", after;
  std::uint32_t number = 1;
  runCaptured(
      [&] {
        // Takes the "x" and fills the buffer, so the calls below have text at hand and still must
        // not give any of it.
        readKey();  // the input is in the buffer now
        pendingFailure = kWriteFailure;
        key = readKey();
        line = std::string(readLine(50).view());
        number = readNumber();
        // Must discard nothing while the failure is pending; the "42 abc" read afterwards shows
        // that the line is still there.
        skipLine();
        pendingFailure = 0;
        after = std::string(readLine(50).view());
      },
      "x42 abc\n");
  EXPECT_EQ(0, key);
  EXPECT_EQ("", line);
  EXPECT_EQ(0u, number);
  EXPECT_EQ("42 abc", after);
}

TEST(Input, UpperCaseChangesOnlySmallLetters) {
  struct Case {
    char in, out;
  };
  // The backquote and the brace are the neighbours of "a" and "z" in ASCII, so a range that is one
  // too wide is caught. Byte 0xE0 lies outside ASCII and stays as it is.
  constexpr Case cases[] = {{'q', 'Q'}, {'Q', 'Q'}, {'s', 'S'}, {'a', 'A'}, {'z', 'Z'},
                            {'1', '1'}, {26, 26},   {'`', '`'}, {'{', '{'}, {'\xE0', '\xE0'}};
  for (const Case& c : cases) EXPECT_EQ(c.out, upperCase(c.in)) << static_cast<int>(c.in);
}

}  // namespace
