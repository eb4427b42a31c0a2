#include "app/program_state.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/failure.h"
#include "console/input.h"
#include "console/output.h"
#include "image/held_signals.h"
#include "image/image.h"
#include "image/pieces.h"
#include "image/reader.h"
#include "support/capture.h"
#include "support/image_bytes.h"
#include "support/test_exit.h"

namespace {

// A header block unlike headerBlock(), so that a header taken from another
// file shows.
std::string otherHeader() { return std::string(kHeaderSize, 'h'); }

// An image that loads whole: two S2 records and a trailer.
std::string goodImage() {
  return otherHeader() + "S412" + std::string(18, 'd') + "S508" + std::string(8, 'v') +
         s2Record(0x10000, dataPattern(200)) + s2Record(0x100C8, dataPattern(5, 1)) + "S803end";
}

TEST(ProgramState, ConsoleForgetsHeldOutputBufferedInputAndThePendingFailure) {
  Captured run = runCaptured(
      [] {
        writeText("lost");          // held: standard output is a file, not a terminal
        EXPECT_EQ('a', readKey());  // the whole input is buffered now
        pendingFailure = kWriteFailure;
        resetProgramState();
        EXPECT_EQ(0, pendingFailure);
        writeText("kept");
        EXPECT_EQ(kEndOfInputChar, readKey());
        EXPECT_TRUE(readKeyMetEnd());
      },
      "abc\n");
  EXPECT_EQ(-1, run.status);
  EXPECT_EQ("kept", run.output);
}

TEST(ProgramState, ImageFileIsAllZeroAgain) {
  // The trailer is freed, not dropped: the sanitizer build's leak check
  // fails this test otherwise.
  std::string path = writeTempFile(goodImage());
  runReturning([&] {
    loadImageFile(path);
    ASSERT_EQ(7, imageFile.Trailer.length);
    resetProgramState();
  });
  unlink(path.c_str());
  // Everything but the loaded text is zero again; of the loaded text nothing
  // counts, though its bytes are not cleared.
  EXPECT_TRUE(allZero(&imageFile, offsetof(ImageFile, loadedText)));
  EXPECT_EQ(0u, imageFile.loadedText.size);
  EXPECT_EQ(0, imageFile.loadedText.firstInLastFill);
  EXPECT_EQ(nullptr, lastFillText(imageFile.loadedText, 0, 12));
}

TEST(ProgramState, ReaderForgetsALoadThatEndedPartWay) {
  // The load stops at the illegal "g" with most of the file still in the
  // read buffer; the next load must begin with its own file's first byte.
  std::string stopped = writeTempFile(headerBlock() + "S2040g" + std::string(4000, 'Z'));
  std::string good = writeTempFile(goodImage());
  Captured run = runCaptured([&] {
    try {
      loadImageFile(stopped);
      ADD_FAILURE() << "the load went past the illegal character";
    } catch (const ProcessEnded& ended) {
      EXPECT_EQ(kIllegalHexStatus, ended.status);
    }
    resetProgramState();
    loadImageFile(good);
  });
  unlink(stopped.c_str());
  unlink(good.c_str());
  EXPECT_EQ(-1, run.status);
  EXPECT_EQ("Illegal Hex char g\n", run.output);
  EXPECT_EQ(otherHeader(),
            std::string(reinterpret_cast<const char*>(imageFile.HeaderBlock), kHeaderSize));
  EXPECT_EQ(2, imageFile.recordCount);
  EXPECT_EQ(205u, imageFile.storeFill);
  EXPECT_EQ(7, imageFile.Trailer.length);
}

TEST(ProgramState, ReaderGoesBackToItsFasterPaths) {
  // Records read one character at a time leave no text as read, and a save
  // formats all of them afresh; after the reset they are taken as read.
  static char fresh[kMaxDataRecordsText];
  static ImagePieces pieces;
  std::string path = writeTempFile(goodImage());
  Captured run = runCaptured([&] {
    readImageExactly(true);
    resetProgramState();
    loadImageFile(path);
  });
  readImageExactly(false);
  unlink(path.c_str());
  ASSERT_EQ(-1, run.status);
  ASSERT_TRUE(listImagePieces({}, fresh, pieces));
  ASSERT_EQ(4, pieces.count);
  const char* records = static_cast<const char*>(pieces.pieces[2].iov_base);
  EXPECT_FALSE(records >= fresh && records < fresh + sizeof fresh);
}

TEST(ProgramState, HeldSignalsAreLetThrough) {
  sigset_t before, after;
  ASSERT_EQ(0, sigprocmask(SIG_BLOCK, nullptr, &before));
  ASSERT_EQ(0, sigismember(&before, SIGINT));
  holdSignals();
  resetProgramState();
  ASSERT_EQ(0, sigprocmask(SIG_BLOCK, nullptr, &after));
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    EXPECT_EQ(sigismember(&before, signal), sigismember(&after, signal)) << signal;
  }
}

}  // namespace
