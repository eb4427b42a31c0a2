#include "console/write_pieces.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "console/failure.h"

namespace {

// Pieces of the given lengths cut from one text of varied bytes; whole holds
// the text.
struct Pieces {
  std::string whole;
  std::vector<iovec> list;
};

Pieces piecesOf(const std::vector<std::size_t>& lengths) {
  Pieces pieces;
  for (std::size_t length : lengths) {
    for (std::size_t i = 0; i < length; ++i) {
      pieces.whole.push_back(static_cast<char>('A' + (pieces.whole.size() * 7 + i) % 26));
    }
  }
  pieces.list.reserve(lengths.size());
  std::size_t at = 0;
  for (std::size_t length : lengths) {
    pieces.list.push_back({pieces.whole.data() + at, length});
    at += length;
  }
  return pieces;
}

// Reads everything from fd until its writer closes, slowly, so that a writer
// meets a full pipe again and again.
std::string readSlowly(int fd) {
  std::string got;
  char block[3000];
  for (;;) {
    pollfd ready = {fd, POLLIN, 0};
    poll(&ready, 1, -1);
    ssize_t n = read(fd, block, sizeof block);
    if (n == 0) return got;
    if (n > 0) got.append(block, static_cast<std::size_t>(n));
    usleep(200);
  }
}

TEST(WritePieces, WritesEveryByteInOrderThroughShortWritesAndWaits) {
  // More pieces than one request may take, some empty, some far larger than
  // a pipe holds; the pipe is non-blocking, so requests stop short and would
  // block, and every one goes on where the last one stopped.
  std::vector<std::size_t> lengths;
  for (int i = 0; i < 3 * IOV_MAX + 5; ++i)
    lengths.push_back(static_cast<std::size_t>(i * 37 % 90));
  lengths.insert(lengths.begin() + 100, 200000);
  lengths.push_back(0);
  lengths.push_back(70000);
  Pieces pieces = piecesOf(lengths);
  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
  fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096);
  std::string got;
  std::thread reader([&] { got = readSlowly(pipeEnds[0]); });
  pendingFailure = 0;
  writePieces(pipeEnds[1], pieces.list.data(), static_cast<int>(pieces.list.size()));
  std::uint16_t code = pendingFailure;
  close(pipeEnds[1]);
  reader.join();
  close(pipeEnds[0]);
  EXPECT_EQ(0, code);
  EXPECT_EQ(pieces.whole.size(), got.size());
  EXPECT_TRUE(pieces.whole == got) << "the bytes arrived out of order or twice";
}

TEST(WritePieces, FailuresAreRecordedAndNothingIsWrittenWhileOneIsPending) {
  Pieces pieces = piecesOf({10, 0, 20});
  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));

  // A pending failure stays as it is and nothing is written.
  pendingFailure = 106;
  writePieces(pipeEnds[1], pieces.list.data(), 3);
  EXPECT_EQ(106, pendingFailure);
  int waiting = -1;
  ioctl(pipeEnds[0], FIONREAD, &waiting);
  EXPECT_EQ(0, waiting);

  // Nothing to write: no request and no failure.
  pendingFailure = 0;
  Pieces empty = piecesOf({0, 0});
  writePieces(-1, empty.list.data(), 2);
  EXPECT_EQ(0, pendingFailure);

  // A refused request records its error's code: EPIPE where SIGPIPE is
  // ignored, EBADF on a closed descriptor.
  close(pipeEnds[0]);
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  writePieces(pipeEnds[1], pieces.list.data(), 3);
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(kWriteFailure, pendingFailure);
  close(pipeEnds[1]);
  pendingFailure = 0;
  Pieces again = piecesOf({5});
  writePieces(pipeEnds[1], again.list.data(), 1);
  EXPECT_EQ(6, pendingFailure);
  pendingFailure = 0;
}

}  // namespace
