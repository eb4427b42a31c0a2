#include "image/save.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/failure.h"
#include "console/repeat.h"
#include "console/write_pieces.h"
#include "image/held_signals.h"
#include "image/image.h"
#include "image/pieces.h"
#include "image/save_by_rename.h"
#include "image/save_in_place.h"
#include "image/save_steps.h"

namespace {

// The image as the pieces of one write, and the room for the records that
// are formatted apart from the text the load read.
ImagePieces imagePieces;
char freshText[kMaxDataRecordsText];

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

void writeImage(int fd) {
  // Writing takes the written bytes off the front of the pieces; the list
  // itself stays whole for a second output file, should the first way of
  // saving give up.
  static iovec pieces[kMaxImagePieces];
  std::memcpy(pieces, imagePieces.pieces,
              sizeof(iovec) * static_cast<std::size_t>(imagePieces.count));
  writePieces(fd, pieces, imagePieces.count);
}

void endIfFailed(int fd, const char* tempPath) {
  if (pendingFailure == 0) return;
  // Linux releases the descriptor even when close reports an interruption:
  // the close is not repeated, the removal is.
  if (fd >= 0) close(fd);
  if (tempPath != nullptr) uninterrupted(unlink, tempPath);
  releaseSignals();
  checkIo();
}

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
  // A file with several links stays one file; a FIFO or a device takes the
  // image as it comes.
  if (!S_ISREG(status.st_mode) || status.st_nlink > 1) {
    return saveInPlace(path, status, newFileMode);
  }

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
