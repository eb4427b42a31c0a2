#include "image/save_by_rename.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "console/failure.h"
#include "console/repeat.h"
#include "image/file_io.h"
#include "image/held_signals.h"
#include "image/save_steps.h"
#include "image/temporary_file.h"

namespace {

// Refuses (with EPERM) a directory that is append-only or immutable, where a
// temporary name, once made, could be neither renamed over the output nor
// removed again. A directory that the system cannot look at this way is not
// checked.
void refuseNamesThatStay(const char* directory) {
  struct statx status;
  if (uninterrupted(statx, AT_FDCWD, directory, 0, 0u, &status) != 0) return;
  constexpr std::uint64_t kFixed = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  if ((status.stx_attributes & status.stx_attributes_mask & kFixed) != 0) {
    recordSystemFailure(EPERM);
  }
}

// Flushes a directory's entries to stable storage where the system allows:
// its failure is not reported, since the link or rename that needs it has
// already put the output in place.
void flushDirectory(const char* directory) {
  int fd = moveAboveConsole(openRepeated(directory, O_RDONLY | O_DIRECTORY));
  if (fd < 0) return;
  uninterrupted(fsync, fd);
  close(fd);
}

// Gives the new file fd the owner and group of the file it replaces, as far
// as the system permits (the file is saved anyway), and tells whether it has
// both now: that is read from the file itself, since a set-group-ID directory
// gives a new file the directory's group.
bool keepOwner(int fd, const struct stat& existing) {
  if (uninterrupted(fchown, fd, existing.st_uid, existing.st_gid) != 0) {
    // Not permitted: the file stays the process's, and the group is tried alone.
  }
  struct stat made;
  if (uninterrupted(fstat, fd, &made) != 0) {
    recordSystemFailure(errno);
    return false;
  }
  bool sameGroup = made.st_gid == existing.st_gid ||
                   uninterrupted(fchown, fd, static_cast<uid_t>(-1), existing.st_gid) == 0;
  return sameGroup && made.st_uid == existing.st_uid;
}

// Makes the new file fd what replaces existing (or a new file when existing
// is nullptr), in this order: the old owner and group (a change of owner
// clears set-id bits), the whole image, the old permission bits (a write
// clears set-id bits too), a flush to stable storage. The set-id bits are
// kept only with the old owner and group, as cp -p does.
void fillNewFile(int fd, const char* tempPath, const struct stat* existing) {
  bool ownerKept = existing != nullptr && keepOwner(fd, *existing);
  endIfFailed(fd, tempPath);
  writeImage(fd);
  endIfFailed(fd, tempPath);
  if (existing != nullptr) {
    mode_t mode = existing->st_mode & 07777;
    if (!ownerKept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (uninterrupted(fchmod, fd, mode) != 0) recordSystemFailure(errno);
    endIfFailed(fd, tempPath);
  }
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
  refuseNamesThatStay(directory);
  endIfFailed(fd, nullptr);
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
  refuseNamesThatStay(directory);
  endIfFailed(-1, nullptr);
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

}  // namespace

void saveByRename(const char* target, const struct stat* existing, mode_t newFileMode) {
  char directory[PATH_MAX];
  directoryOf(target, directory);
  // A replacement starts private and takes the old file's bits once it is
  // complete.
  mode_t mode = existing ? 0600 : newFileMode;
  holdSignals();
  if (!saveUnnamed(target, directory, existing, mode)) {
    saveNamed(target, directory, existing, mode);
  }
  flushDirectory(directory);
  releaseSignals();
}
