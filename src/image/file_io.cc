#include "image/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/failure.h"
#include "console/repeat.h"

namespace {

// Read-write, or read-only where the file system is mounted read-only; or
// read-only from the start.
int openForAccess(const char* path, int flags, ImageAccess access) {
  if (access == ImageAccess::readOnly) return openRepeated(path, O_RDONLY | flags);
  int fd = openRepeated(path, O_RDWR | flags);
  if (fd < 0 && errno == EROFS) fd = openRepeated(path, O_RDONLY | flags);
  return fd;
}

// Where /proc is missing: the name itself, opened without waiting (a FIFO put
// in the file's place meanwhile cannot block the open), and kept only when it
// is still the regular file that was looked at.
int openByNameAgain(const char* path, const struct stat& looked, ImageAccess access) {
  int fd = openForAccess(path, O_NONBLOCK | O_NOCTTY, access);
  if (fd < 0) {
    recordSystemFailure(errno);
    return -1;
  }
  struct stat opened;
  int flags = -1;
  if (uninterrupted(fstat, fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
      !sameFile(opened, looked)) {
    pendingFailure = kNotRegularFile;
  } else if ((flags = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    recordSystemFailure(errno);
  }
  if (pendingFailure == 0) return fd;
  close(fd);
  return -1;
}

// Opens the regular file that the O_PATH descriptor handle holds.
int openHeldFile(int handle, const char* path, const struct stat& looked, ImageAccess access) {
  char held[kDescriptorPathSize];
  descriptorPath(handle, held);
  int fd = openForAccess(held, 0, access);
  if (fd >= 0) return fd;
  if (errno == ENOENT) return openByNameAgain(path, looked, access);
  recordSystemFailure(errno);
  return -1;
}

}  // namespace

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

int openExistingFile(const char* path, struct stat& status, ImageAccess access) {
  if (pendingFailure != 0) return -1;
  // An O_PATH descriptor names the file without opening it: a FIFO cannot
  // block and a device's driver does not run before the kind is known.
  int handle = openRepeated(path, O_PATH);
  if (handle < 0) {
    recordSystemFailure(errno);
    return -1;
  }
  int fd = -1;
  if (uninterrupted(fstat, handle, &status) != 0) {
    recordSystemFailure(errno);
  } else if (!S_ISREG(status.st_mode)) {
    pendingFailure = kNotRegularFile;
  } else {
    fd = openHeldFile(handle, path, status, access);
  }
  close(handle);
  if (fd < 0) return -1;
  fd = keepClearOfConsole(fd);
  // A save of this file by another run writes it in place: it is read only
  // once that save is done, and no save starts while it is being read.
  if (fd >= 0 && status.st_nlink > 1 && lockFile(fd, LOCK_SH) != 0) {
    recordSystemFailure(errno);
    close(fd);
    return -1;
  }
  return fd;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool leadsToFile(const char* path, const struct stat& file) {
  if (pendingFailure != 0) return false;
  struct stat named;
  if (uninterrupted(stat, path, &named) == 0) return sameFile(named, file);
  if (errno != ENOENT) recordSystemFailure(errno);
  return false;
}

void closeFile(int fd) {
  // Linux releases the descriptor even when close reports an interruption,
  // so the call is not repeated.
  if (fd >= 0) close(fd);
}

int openRepeated(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int lockFile(int fd, int operation) {
  if (uninterrupted(flock, fd, operation) == 0) return 0;
  if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return 0;
  return -1;
}

void descriptorPath(int fd, char (&path)[kDescriptorPathSize]) {
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
}
