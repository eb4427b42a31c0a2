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
#include "image/temporary_file.h"

namespace {

// How the save through a file without a name ended.
enum class UnnamedEnd { kSaved, kLookAgain, kRefused };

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
  closeFile(fd);
}

// Gives the new file fd the owner and group of the file it replaces, as far
// as the system permits (the file is saved anyway), and tells whether it has
// both now: that is read from the file itself, since a set-group-ID directory
// gives a new file the directory's group.
bool keepOwner(int fd, const struct stat& existing) {
  // Refused to a user other than root, the file then stays the process's;
  // the result is not needed, since the file's status below tells its owner.
  uninterrupted(fchown, fd, existing.st_uid, existing.st_gid);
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
void fillNewFile(int fd, const char* tempPath, const struct stat* existing,
                 const ImagePieces& pieces) {
  bool ownerKept = existing != nullptr && keepOwner(fd, *existing);
  endIfFailed(fd, tempPath);
  writeImage(fd, pieces);
  endIfFailed(fd, tempPath);
  if (existing != nullptr) {
    mode_t mode = existing->st_mode & 07777;
    if (!ownerKept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    endIfRefused(uninterrupted(fchmod, fd, mode), fd, tempPath);
  }
  endIfRefused(uninterrupted(fsync, fd), fd, tempPath);
}

// Whether the name target, free when the save looked at it and taken by
// another program since, holds a single regular file, which the new file then
// replaces as it replaces any existing output. Anything else (a symbolic
// link, a file with several links, a FIFO, or nothing again) calls for a new
// look at the name. A failure to look is recorded.
bool takenBySingleFile(const char* target) {
  struct stat status;
  if (uninterrupted(lstat, target, &status) != 0) {
    if (errno != ENOENT) recordSystemFailure(errno);
    return false;
  }
  return S_ISREG(status.st_mode) && status.st_nlink == 1;
}

// Puts the complete file without a name that fd holds under target: a link
// straight to a new name; over an existing one (or a single file that another
// program put under the new name meanwhile) a link under a temporary name and
// a rename. kRefused when a link is refused.
UnnamedEnd linkInPlace(int fd, const char* target, const char* directory, bool exists) {
  if (!exists) {
    if (linkUnnamedFile(fd, target)) return UnnamedEnd::kSaved;
    if (errno != EEXIST) return UnnamedEnd::kRefused;
    bool replace = takenBySingleFile(target);
    endIfFailed(fd, nullptr);
    if (!replace) return UnnamedEnd::kLookAgain;
  }
  refuseNamesThatStay(directory);
  endIfFailed(fd, nullptr);
  char tempPath[kTemporaryPathSize];
  if (!linkUnderTemporaryName(fd, directory, tempPath)) return UnnamedEnd::kRefused;
  endIfRefused(uninterrupted(rename, tempPath, target), fd, tempPath);
  return UnnamedEnd::kSaved;
}

// The save through a file without a name. kRefused, with nothing left
// behind, where the file system or the system refuses such a file or its
// link; kLookAgain, with nothing left behind, as linkInPlace tells.
UnnamedEnd saveUnnamed(const char* target, const char* directory, const struct stat* existing,
                       mode_t mode, const ImagePieces& pieces) {
  int fd = openUnnamedFile(directory, mode);
  if (fd < 0) return UnnamedEnd::kRefused;
  fd = keepClearOfConsole(fd);
  endIfFailed(fd, nullptr);
  fillNewFile(fd, nullptr, existing, pieces);
  UnnamedEnd end = linkInPlace(fd, target, directory, existing != nullptr);
  closeFile(fd);
  return end;
}

// Renames the complete temporary file tempPath over target.
SaveEnd renameOver(const char* tempPath, const char* target) {
  endIfRefused(uninterrupted(rename, tempPath, target), -1, tempPath);
  return SaveEnd::kSaved;
}

// Renames the complete temporary file tempPath to the new name target, never
// over a file that another program put there meanwhile, unless that is a
// single regular file. Where the file system cannot rename this way, the
// rename replaces what it finds, as for an existing output.
SaveEnd renameToNewName(const char* tempPath, const char* target) {
  if (uninterrupted(renameat2, AT_FDCWD, tempPath, AT_FDCWD, target, RENAME_NOREPLACE) == 0) {
    return SaveEnd::kSaved;
  }
  if (errno == EINVAL || errno == ENOSYS) return renameOver(tempPath, target);
  if (errno != EEXIST) recordSystemFailure(errno);
  endIfFailed(-1, tempPath);
  bool replace = takenBySingleFile(target);
  endIfFailed(-1, tempPath);
  if (replace) return renameOver(tempPath, target);
  // A temporary file that cannot be removed ends the save, rather than stay
  // behind while the save looks again.
  endIfRefused(uninterrupted(unlink, tempPath), -1, tempPath);
  return SaveEnd::kLookAgain;
}

// The save through a named temporary file beside target, renamed over it.
SaveEnd saveNamed(const char* target, const char* directory, const struct stat* existing,
                  mode_t mode, const ImagePieces& pieces) {
  refuseNamesThatStay(directory);
  endIfFailed(-1, nullptr);
  char tempPath[kTemporaryPathSize];
  int fd = createTemporary(directory, mode, tempPath);
  endIfRefused(fd, -1, nullptr);
  fd = keepClearOfConsole(fd);
  endIfFailed(fd, tempPath);
  fillNewFile(fd, tempPath, existing, pieces);
  closeFile(fd);
  return existing == nullptr ? renameToNewName(tempPath, target) : renameOver(tempPath, target);
}

}  // namespace

SaveEnd saveByRename(const char* target, const struct stat* existing, mode_t newFileMode,
                     const ImagePieces& pieces) {
  char directory[PATH_MAX];
  directoryOf(target, directory);
  // A replacement starts private and takes the old file's bits once it is
  // complete.
  mode_t mode = existing ? 0600 : newFileMode;
  holdSignals();
  SaveEnd end = SaveEnd::kLookAgain;
  switch (saveUnnamed(target, directory, existing, mode, pieces)) {
    case UnnamedEnd::kSaved:
      end = SaveEnd::kSaved;
      break;
    case UnnamedEnd::kLookAgain:
      break;
    case UnnamedEnd::kRefused:
      end = saveNamed(target, directory, existing, mode, pieces);
      break;
  }
  if (end == SaveEnd::kSaved) flushDirectory(directory);
  releaseSignals();
  return end;
}
