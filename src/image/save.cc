#include "image/save.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/failure.h"
#include "console/repeat.h"
#include "image/file_io.h"
#include "image/held_signals.h"
#include "image/image.h"
#include "image/pieces.h"
#include "image/temporary_file.h"

namespace {

// The image as the pieces of one write, and the room for the records that
// are formatted apart from the text the load read.
ImagePieces imagePieces;
char freshText[kMaxDataRecordsText];

// The whole image: one write request for all its pieces, and as many more as
// take the rest after a write that moves less. A request that moves nothing
// is a failed write. The list of pieces is left as it was, for another try.
void writeImage(int fd) {
  iovec* pieces = imagePieces.pieces;
  int left = imagePieces.count;
  std::size_t done = 0;  // bytes of pieces[0] already written
  while (left > 0 && pendingFailure == 0) {
    iovec first = pieces[0];
    pieces[0] = {static_cast<char*>(first.iov_base) + done, first.iov_len - done};
    ssize_t written;
    do {
      written = writev(fd, pieces, left);
    } while (written < 0 && repeatRequest(fd, POLLOUT));
    pieces[0] = first;
    if (written < 0) {
      recordSystemFailure(errno);
    } else if (written == 0) {
      pendingFailure = kWriteFailure;
    }
    done += written > 0 ? static_cast<std::size_t>(written) : 0;
    while (left > 0 && done >= pieces[0].iov_len) {
      done -= pieces[0].iov_len;
      ++pieces;
      --left;
    }
  }
}

// After a step of the save: when it failed, gives up the new file (closing fd
// and removing the temporary name tempPath, where given), lets the held
// signals through and reports the failure.
void endIfFailed(int fd, const char* tempPath) {
  if (pendingFailure == 0) return;
  if (fd >= 0) close(fd);
  if (tempPath != nullptr) unlink(tempPath);
  releaseSignals();
  checkIo();
}

// Writes into the file under path itself, emptying it first. A regular file
// is written with the signals held and flushed to stable storage; a FIFO or
// a device takes the image as it comes, and a signal still ends a write that
// waits for a reader.
void saveInPlace(const char* path, bool regular, mode_t newFileMode) {
  if (regular) holdSignals();
  int fd = openRepeated(path, O_RDWR | O_CREAT | O_TRUNC, newFileMode);
  if (fd < 0 && errno == EROFS) fd = openRepeated(path, O_RDONLY | O_CREAT | O_TRUNC, newFileMode);
  if (fd < 0) recordSystemFailure(errno);
  endIfFailed(-1, nullptr);
  fd = keepClearOfConsole(fd);
  endIfFailed(-1, nullptr);
  writeImage(fd);
  endIfFailed(-1, nullptr);
  if (regular && uninterrupted(fsync, fd) != 0) recordSystemFailure(errno);
  endIfFailed(-1, nullptr);
  closeFile(fd);
  releaseSignals();
}

// The directory part of path ("." when it has none), as a path of its own.
void directoryOf(const char* path, char* directory) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strcpy(directory, ".");
  } else if (slash == path) {
    std::strcpy(directory, "/");
  } else {
    std::size_t length = static_cast<std::size_t>(slash - path);
    std::memcpy(directory, path, length);
    directory[length] = '\0';
  }
}

// Flushes a directory's entries to stable storage; errors are ignored, since
// the rename or link that needs it has already happened.
void flushDirectory(const char* directory) {
  int fd = moveAboveConsole(openRepeated(directory, O_RDONLY | O_DIRECTORY));
  if (fd < 0) return;
  uninterrupted(fsync, fd);
  close(fd);
}

// Makes the new file fd what replaces existing (or a new file when existing
// is nullptr): the old owner and permission bits, then the whole image,
// flushed to stable storage.
void fillNewFile(int fd, const char* tempPath, const struct stat* existing) {
  if (existing) {
    if (existing->st_uid != geteuid() || existing->st_gid != getegid()) {
      // Keeping the owner is not always permitted; the file is saved anyway.
      // Failing that, the group alone, which an owner in that group may set.
      if (uninterrupted(fchown, fd, existing->st_uid, existing->st_gid) != 0 &&
          uninterrupted(fchown, fd, static_cast<uid_t>(-1), existing->st_gid) != 0) {
        // The new file keeps the process's own owner and group.
      }
    }
    if (uninterrupted(fchmod, fd, existing->st_mode & 07777) != 0) recordSystemFailure(errno);
    endIfFailed(fd, tempPath);
  }
  writeImage(fd);
  endIfFailed(fd, tempPath);
  if (uninterrupted(fsync, fd) != 0) recordSystemFailure(errno);
  endIfFailed(fd, tempPath);
}

// Puts a complete file without a name under target: a link straight to a new
// name; over an existing one (or one that another program made meanwhile) a
// link under a temporary name and a rename. False when a link is refused.
bool linkInPlace(int fd, const char* target, const char* directory, bool exists) {
  if (!exists) {
    if (linkUnnamedFile(fd, target)) return true;
    if (errno != EEXIST) return false;
  }
  char tempPath[kTemporaryPathSize];
  if (!linkUnderTemporaryName(fd, directory, tempPath)) return false;
  if (uninterrupted(rename, tempPath, target) != 0) recordSystemFailure(errno);
  endIfFailed(fd, tempPath);
  return true;
}

// The save through a file without a name. False, with nothing left behind,
// where the file system or the system refuses such a file or its link.
bool saveUnnamed(const char* target, const char* directory, const struct stat* existing,
                 mode_t mode) {
  int fd = openUnnamedFile(directory, mode);
  if (fd < 0) return false;
  fd = keepClearOfConsole(fd);
  endIfFailed(fd, nullptr);
  fillNewFile(fd, nullptr, existing);
  bool linked = linkInPlace(fd, target, directory, existing != nullptr);
  close(fd);
  return linked;
}

// The save through a named temporary file beside target, renamed over it.
void saveNamed(const char* target, const char* directory, const struct stat* existing,
               mode_t mode) {
  char tempPath[kTemporaryPathSize];
  int fd = createTemporary(directory, mode, tempPath);
  if (fd < 0) recordSystemFailure(errno);
  endIfFailed(-1, nullptr);
  fd = keepClearOfConsole(fd);
  endIfFailed(fd, tempPath);
  fillNewFile(fd, tempPath, existing);
  close(fd);
  if (uninterrupted(rename, tempPath, target) != 0) recordSystemFailure(errno);
  endIfFailed(-1, tempPath);
}

// Replaces (or creates) the regular file target by a complete new one.
// existing holds the replaced file's status, or nullptr for a new file.
void saveByRename(const char* target, const struct stat* existing, mode_t newFileMode) {
  char directory[PATH_MAX];
  directoryOf(target, directory);
  // A replacement starts private and takes the old file's bits once it is
  // its owner's.
  mode_t mode = existing ? 0600 : newFileMode;
  holdSignals();
  if (!saveUnnamed(target, directory, existing, mode)) {
    saveNamed(target, directory, existing, mode);
  }
  flushDirectory(directory);
  releaseSignals();
}

// Follows the dangling symbolic link at path, and any links it leads to,
// each relative to its own directory, to the name that no file holds yet.
void followDanglingLink(const char* path, char* target) {
  std::strcpy(target, path);
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status;
    if (uninterrupted(lstat, target, &status) != 0) {
      if (errno != ENOENT) recordSystemFailure(errno);
      return;
    }
    if (!S_ISLNK(status.st_mode)) return;
    char link[PATH_MAX];
    ssize_t length = uninterrupted(readlink, target, link, sizeof link - 1);
    if (length < 0) {
      recordSystemFailure(errno);
      return;
    }
    link[length] = '\0';
    if (link[0] == '/') {
      std::strcpy(target, link);
      continue;
    }
    char directory[PATH_MAX];
    directoryOf(target, directory);
    if (std::snprintf(target, PATH_MAX, "%s/%s", directory, link) >= PATH_MAX) {
      recordSystemFailure(ENAMETOOLONG);
      return;
    }
  }
  recordSystemFailure(ELOOP);
}

}  // namespace

void saveImage(const Text& name, mode_t newFileMode, std::span<const ByteRange> changed) {
  char path[256];
  std::memcpy(path, name.bytes, name.length);
  path[name.length] = '\0';

  if (!listImagePieces(changed, freshText, imagePieces)) fatalError(kImageTooLarge);

  struct stat link;
  if (uninterrupted(lstat, path, &link) != 0) {
    if (errno != ENOENT) recordSystemFailure(errno);
    checkIo();
    return saveByRename(path, nullptr, newFileMode);
  }
  bool isLink = S_ISLNK(link.st_mode);
  struct stat status = link;
  if (isLink && uninterrupted(stat, path, &status) != 0) {
    if (errno != ENOENT) recordSystemFailure(errno);
    checkIo();
    // A dangling symbolic link: the file it names is made like any new one,
    // so that a failed save leaves no part of it behind.
    char target[PATH_MAX];
    followDanglingLink(path, target);
    checkIo();
    return saveByRename(target, nullptr, newFileMode);
  }
  bool regular = S_ISREG(status.st_mode);
  if (!regular || status.st_nlink > 1) return saveInPlace(path, regular, newFileMode);

  // What writing in place would refuse stays refused, before anything exists.
  if (uninterrupted(faccessat, AT_FDCWD, path, W_OK, AT_EACCESS) != 0) recordSystemFailure(errno);
  checkIo();

  // Through a symbolic link, the file it points to is replaced.
  char target[PATH_MAX];
  if (isLink) {
    while (realpath(path, target) == nullptr) {
      if (errno == EINTR) continue;
      recordSystemFailure(errno);
      break;
    }
    checkIo();
  } else {
    std::strcpy(target, path);
  }
  saveByRename(target, &status, newFileMode);
}
