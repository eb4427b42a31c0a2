#include "image/save_in_place.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "console/failure.h"
#include "console/repeat.h"
#include "image/file_io.h"
#include "image/held_signals.h"

namespace {

// Whether fd holds the file that the save looked at, and the name path still
// leads to it: another program may have removed or replaced it since the
// look, before the open or while the save waited for the lock. A failure to
// look is recorded.
bool stillUnderItsName(int fd, const char* path, const struct stat& looked) {
  struct stat opened;
  if (uninterrupted(fstat, fd, &opened) != 0) {
    recordSystemFailure(errno);
    return false;
  }
  struct stat named;
  if (uninterrupted(stat, path, &named) != 0) {
    if (errno != ENOENT) recordSystemFailure(errno);
    return false;
  }
  return sameFile(opened, looked) && sameFile(named, looked);
}

}  // namespace

SaveEnd saveInPlace(const char* path, const struct stat& looked, const ImagePieces& pieces) {
  // Opened, never made: a name whose links were all removed meanwhile is
  // saved as a new output, which a failed save does not leave behind.
  int fd = openRepeated(path, O_RDWR | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) return SaveEnd::kLookAgain;
  endIfRefused(fd, -1, nullptr);
  fd = keepClearOfConsole(fd);
  endIfFailed(-1, nullptr);
  // Emptied only once no other run writes it: two saves of one file at the
  // same moment take turns, and the file then holds one complete image.
  endIfRefused(lockFile(fd, LOCK_EX), fd, nullptr);
  bool still = stillUnderItsName(fd, path, looked);
  endIfFailed(fd, nullptr);
  if (!still) {
    closeFile(fd);
    return SaveEnd::kLookAgain;
  }

  // The wait for the lock is over: from here the file is written whole or
  // the run ends with a failure report, and the ending signals wait.
  holdSignals();
  endIfRefused(uninterrupted(ftruncate, fd, static_cast<off_t>(0)), fd, nullptr);
  writeImage(fd, pieces);
  endIfFailed(fd, nullptr);
  // A write by a process without CAP_FSETID clears the set-id bits; their
  // owner may set them again, another user may not.
  if ((looked.st_mode & (S_ISUID | S_ISGID)) != 0 &&
      uninterrupted(fchmod, fd, looked.st_mode & 07777) != 0 && errno != EPERM) {
    recordSystemFailure(errno);
  }
  endIfFailed(fd, nullptr);
  endIfRefused(uninterrupted(fsync, fd), fd, nullptr);
  // The close releases the lock.
  closeFile(fd);
  releaseSignals();
  return SaveEnd::kSaved;
}

// A FIFO or a device is opened for writing only, so that the open of a FIFO
// waits for a reader and a reader that leaves is noticed (SIGPIPE, or EPIPE
// where that is ignored), and never made the controlling terminal. Nothing is
// held back: Ctrl-C still ends a run that waits for a reader.
void writeToDevice(const char* path, const ImagePieces& pieces) {
  int fd = openRepeated(path, O_WRONLY | O_NOCTTY);
  endIfRefused(fd, -1, nullptr);
  fd = keepClearOfConsole(fd);
  endIfFailed(-1, nullptr);
  writeImage(fd, pieces);
  endIfFailed(fd, nullptr);
  closeFile(fd);
}
