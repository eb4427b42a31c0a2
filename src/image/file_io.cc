#include "image/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "console/failure.h"

int moveAboveConsole(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int error = errno;
  close(fd);
  errno = error;
  return moved;
}

int keepClearOfConsole(int fd) {
  int moved = moveAboveConsole(fd);
  if (moved < 0 && fd >= 0) recordSystemFailure(errno);
  return moved;
}

int openExistingFile(const char* path) {
  if (pendingFailure != 0) return -1;
  int fd;
  do {
    fd = open(path, O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == EROFS) {
    do {
      fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    recordSystemFailure(errno);
    return -1;
  }
  return keepClearOfConsole(fd);
}

void closeFile(int fd) {
  // Linux releases the descriptor even when close reports an interruption,
  // so the call is not repeated.
  if (fd >= 0) close(fd);
}
