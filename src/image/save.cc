#include "image/save.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/failure.h"
#include "image/file_io.h"
#include "image/image.h"
#include "image/writer.h"

namespace {

char imageText[kMaxImageText];

// The whole image in one write request: the formatted text, then the trailer
// from its own buffer. A short write is a failed write.
void writeImage(int fd, std::size_t textLength) {
  if (pendingFailure != 0) return;
  iovec pieces[2] = {{imageText, textLength}, {imageFile.Trailer.bytes, 0}};
  int count = 1;
  if (imageFile.Trailer.length > 0) {
    pieces[1].iov_len = static_cast<std::size_t>(imageFile.Trailer.length);
    count = 2;
  }
  std::size_t total = pieces[0].iov_len + pieces[1].iov_len;
  ssize_t written;
  do {
    written = writev(fd, pieces, count);
  } while (written < 0 && (errno == EINTR || errno == EAGAIN));
  if (written < 0) {
    recordSystemFailure(errno);
  } else if (static_cast<std::size_t>(written) != total) {
    pendingFailure = kWriteFailure;
  }
}

int openRepeated(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes into the file under path itself, emptying it first.
void saveInPlace(const char* path, std::size_t textLength) {
  int fd = openRepeated(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0 && errno == EROFS) fd = openRepeated(path, O_RDONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) recordSystemFailure(errno);
  checkIo();
  fd = keepClearOfConsole(fd);
  checkIo();
  writeImage(fd, textLength);
  checkIo();
  closeFile(fd);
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

// Fills the six characters at out from the system's random source.
void randomSuffix(char* out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char noise[6] = {};
  if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    // No entropy yet: mix what differs between runs and attempts.
    static unsigned attempt = 0;
    unsigned long mix = static_cast<unsigned long>(getpid()) * 2654435761u + ++attempt * 40503u +
                        reinterpret_cast<unsigned long>(&noise);
    for (unsigned char& n : noise) {
      n = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ul + 1442695040888963407ul;
      n ^= static_cast<unsigned char>(mix >> 33);
    }
  }
  for (int i = 0; i < 6; ++i) out[i] = kAlphabet[noise[i] % (sizeof kAlphabet - 1)];
}

// Creates a new temporary file of the form ".drivetabXXXXXX" in directory.
int createTemporary(const char* directory, mode_t mode, char* tempPath) {
  std::size_t length = std::strlen(directory);
  std::memcpy(tempPath, directory, length);
  std::memcpy(tempPath + length, "/.drivetab", 10);
  char* suffix = tempPath + length + 10;
  suffix[6] = '\0';
  for (int attempt = 0; attempt < 100; ++attempt) {
    randomSuffix(suffix);
    int fd = openRepeated(tempPath, O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives up the temporary file after a failed step, then reports the failure.
void abandonTemporary(int fd, const char* tempPath) {
  if (pendingFailure == 0) return;
  if (fd >= 0) close(fd);
  unlink(tempPath);
  checkIo();
}

// Flushes a directory's entries to stable storage; errors are ignored, since
// the rename that needs it has already happened.
void flushDirectory(const char* directory) {
  int fd = moveAboveConsole(openRepeated(directory, O_RDONLY | O_DIRECTORY, 0));
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Replaces (or creates) the regular file target by a complete new one.
// existing holds the replaced file's status, or nullptr for a new file.
void saveByRename(const char* target, const struct stat* existing, std::size_t textLength) {
  char directory[PATH_MAX];
  char tempPath[PATH_MAX + 32];
  directoryOf(target, directory);

  // A new file asks for 0666 less the umask; a replacement gets the old bits.
  int fd = createTemporary(directory, existing ? 0600 : 0666, tempPath);
  if (fd < 0) {
    recordSystemFailure(errno);
    checkIo();
  }
  fd = keepClearOfConsole(fd);
  abandonTemporary(fd, tempPath);
  if (existing) {
    if (existing->st_uid != geteuid() || existing->st_gid != getegid()) {
      // Keeping the owner is not always permitted; the file is saved anyway.
      // Failing that, the group alone, which an owner in that group may set.
      if (fchown(fd, existing->st_uid, existing->st_gid) != 0 &&
          fchown(fd, static_cast<uid_t>(-1), existing->st_gid) != 0) {
        // The new file keeps the process's own owner and group.
      }
    }
    if (fchmod(fd, existing->st_mode & 07777) != 0) recordSystemFailure(errno);
    abandonTemporary(fd, tempPath);
  }
  writeImage(fd, textLength);
  abandonTemporary(fd, tempPath);
  if (fsync(fd) != 0) recordSystemFailure(errno);
  abandonTemporary(fd, tempPath);
  close(fd);
  if (rename(tempPath, target) != 0) recordSystemFailure(errno);
  abandonTemporary(-1, tempPath);
  flushDirectory(directory);
}

// Follows the dangling symbolic link at path, and any links it leads to,
// each relative to its own directory, to the name that no file holds yet.
void followDanglingLink(const char* path, char* target) {
  std::strcpy(target, path);
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status;
    if (lstat(target, &status) != 0) {
      if (errno != ENOENT) recordSystemFailure(errno);
      return;
    }
    if (!S_ISLNK(status.st_mode)) return;
    char link[PATH_MAX];
    ssize_t length = readlink(target, link, sizeof link - 1);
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

void saveImage(const Text& name) {
  char path[256];
  std::memcpy(path, name.bytes, name.length);
  path[name.length] = '\0';

  std::size_t textLength = formatImage(imageText);
  if (textLength == 0) fatalError(kImageTooLarge);

  struct stat link;
  if (lstat(path, &link) != 0) {
    if (errno != ENOENT) recordSystemFailure(errno);
    checkIo();
    return saveByRename(path, nullptr, textLength);
  }
  bool isLink = S_ISLNK(link.st_mode);
  struct stat status = link;
  if (isLink && stat(path, &status) != 0) {
    if (errno != ENOENT) recordSystemFailure(errno);
    checkIo();
    // A dangling symbolic link: the file it names is made like any new one,
    // so that a failed save leaves no part of it behind.
    char target[PATH_MAX];
    followDanglingLink(path, target);
    checkIo();
    return saveByRename(target, nullptr, textLength);
  }
  if (!S_ISREG(status.st_mode) || status.st_nlink > 1) return saveInPlace(path, textLength);

  // What writing in place would refuse stays refused, before anything exists.
  if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) recordSystemFailure(errno);
  checkIo();

  // Through a symbolic link, the file it points to is replaced.
  char target[PATH_MAX];
  if (isLink) {
    if (realpath(path, target) == nullptr) recordSystemFailure(errno);
    checkIo();
  } else {
    std::strcpy(target, path);
  }
  saveByRename(target, &status, textLength);
}
