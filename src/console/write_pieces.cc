#include "console/write_pieces.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "console/failure.h"
#include "console/repeat.h"

namespace {

// Drops the empty pieces at the front.
void skipEmpty(iovec*& pieces, int& count) {
  while (count > 0 && pieces->iov_len == 0) {
    ++pieces;
    --count;
  }
}

// Takes the moved bytes off the front of the pieces.
void advance(iovec*& pieces, int& count, std::size_t moved) {
  while (moved > 0) {
    if (moved < pieces->iov_len) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + moved;
      pieces->iov_len -= moved;
      return;
    }
    moved -= pieces->iov_len;
    ++pieces;
    --count;
  }
}

}  // namespace

void writePieces(int fd, iovec* pieces, int count) {
  skipEmpty(pieces, count);
  while (count > 0 && pendingFailure == 0) {
    int batch = count < IOV_MAX ? count : IOV_MAX;
    ssize_t written;
    do {
      // One range goes in a plain write.
      written =
          batch == 1 ? write(fd, pieces->iov_base, pieces->iov_len) : writev(fd, pieces, batch);
    } while (written < 0 && repeatRequest(fd, POLLOUT));
    if (written < 0) {
      recordSystemFailure(errno);
    } else if (written == 0) {
      pendingFailure = kWriteFailure;
    } else {
      advance(pieces, count, static_cast<std::size_t>(written));
      skipEmpty(pieces, count);
    }
  }
}
