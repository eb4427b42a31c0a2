#include "image/save.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/failure.h"
#include "console/repeat.h"
#include "image/pieces.h"
#include "image/save_by_rename.h"
#include "image/save_in_place.h"
#include "image/save_steps.h"

namespace {

// Linux follows at most 40 symbolic links in one path; a chain of dangling
// links is followed no further.
constexpr int kMaxLinkHops = 40;

// Each look at the output name chooses a way of saving; another look follows
// only when another program changed the name before the save put its file
// under it. A name that changes at every look is given up after this many.
constexpr int kMaxLooks = 10;

// Follows the dangling symbolic link at path, and any links it leads to,
// each relative to its own directory, to the name that no file holds yet.
void followDanglingLink(const char* path, char* target) {
  std::strcpy(target, path);
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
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

// The file that the symbolic link at path leads to, as a path without links.
void resolveLink(const char* path, char* target) {
  while (realpath(path, target) == nullptr) {
    if (errno == EINTR) continue;
    recordSystemFailure(errno);
    break;
  }
  checkIo();
}

// Looks at what the output name path holds and saves the image the way that
// fits it: a new file for a name that holds none (through a dangling link, at
// the name it leads to), a complete new file renamed over a single regular
// file (through a link, the file it leads to), and in place into a file with
// several links, a FIFO or a device.
SaveEnd saveAsFound(const char* path, mode_t newFileMode, const ImagePieces& pieces) {
  struct stat link;
  if (uninterrupted(lstat, path, &link) != 0) {
    if (errno != ENOENT) recordSystemFailure(errno);
    checkIo();
    return saveByRename(path, nullptr, newFileMode, pieces);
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
    return saveByRename(target, nullptr, newFileMode, pieces);
  }
  if (!S_ISREG(status.st_mode)) {
    writeToDevice(path, pieces);
    return SaveEnd::kSaved;
  }
  // A file with several links stays one file.
  if (status.st_nlink > 1) return saveInPlace(path, status, pieces);

  // What writing in place would refuse stays refused, before anything exists.
  if (uninterrupted(faccessat, AT_FDCWD, path, W_OK, AT_EACCESS) != 0) recordSystemFailure(errno);
  checkIo();
  if (!isLink) return saveByRename(path, &status, newFileMode, pieces);
  // Through a symbolic link, the file it leads to is replaced.
  char target[PATH_MAX];
  resolveLink(path, target);
  return saveByRename(target, &status, newFileMode, pieces);
}

}  // namespace

void saveImage(const Text& name, mode_t newFileMode, std::span<const ByteRange> changed) {
  char path[256];
  textToPath(name, path);

  // The image as the pieces of one write, and the room for the records that
  // are formatted apart from the text the load read: static, since that room
  // is as large as the text of every record.
  static ImagePieces pieces;
  static char fresh[kMaxDataRecordsText];
  if (!listImagePieces(changed, fresh, pieces)) fatalError(kImageTooLarge);

  for (int look = 0; look < kMaxLooks; ++look) {
    if (saveAsFound(path, newFileMode, pieces) == SaveEnd::kSaved) return;
  }
  // Another program changed the name at every look: nothing was saved.
  recordSystemFailure(EAGAIN);
  checkIo();
}
