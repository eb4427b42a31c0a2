#include "image/save_in_place.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "console/failure.h"
#include "console/repeat.h"
#include "image/file_io.h"
#include "image/held_signals.h"
#include "image/save_steps.h"

namespace {

// A FIFO or a device: opened for writing only, so that the open of a FIFO
// waits for a reader and a reader that leaves is noticed (SIGPIPE, or EPIPE
// where that is ignored), and never made the controlling terminal. Nothing is
// held back: Ctrl-C still ends a run that waits for a reader.
void writeToDevice(const char* path) {
  int fd = openRepeated(path, O_WRONLY | O_NOCTTY);
  if (fd < 0) recordSystemFailure(errno);
  endIfFailed(-1, nullptr);
  fd = keepClearOfConsole(fd);
  endIfFailed(-1, nullptr);
  writeImage(fd);
  endIfFailed(fd, nullptr);
  closeFile(fd);
}

}  // namespace

void saveInPlace(const char* path, const struct stat& status, mode_t newFileMode) {
  if (!S_ISREG(status.st_mode)) return writeToDevice(path);

  // Emptied only once no other run writes it: two saves of one file at the
  // same moment take turns, and the file then holds one complete image.
  int fd = openRepeated(path, O_RDWR | O_CREAT | O_NOCTTY, newFileMode);
  if (fd < 0) recordSystemFailure(errno);
  endIfFailed(-1, nullptr);
  fd = keepClearOfConsole(fd);
  endIfFailed(-1, nullptr);
  if (lockFile(fd, LOCK_EX) != 0) recordSystemFailure(errno);
  endIfFailed(fd, nullptr);

  // The wait for the lock is over: from here the file is written whole or
  // the run ends with a failure report, and the ending signals wait.
  holdSignals();
  if (uninterrupted(ftruncate, fd, static_cast<off_t>(0)) != 0) recordSystemFailure(errno);
  endIfFailed(fd, nullptr);
  writeImage(fd);
  endIfFailed(fd, nullptr);
  // A write by a process without CAP_FSETID clears the set-id bits; their
  // owner may set them again, another user may not.
  if ((status.st_mode & (S_ISUID | S_ISGID)) != 0 &&
      uninterrupted(fchmod, fd, status.st_mode & 07777) != 0 && errno != EPERM) {
    recordSystemFailure(errno);
  }
  endIfFailed(fd, nullptr);
  if (uninterrupted(fsync, fd) != 0) recordSystemFailure(errno);
  endIfFailed(fd, nullptr);
  // The close releases the lock.
  closeFile(fd);
  releaseSignals();
}
