#include "image/temporary_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "console/repeat.h"
#include "image/file_io.h"

namespace {

constexpr int kAttempts = 100;

// Fills the six characters at out from the system's random source.
void randomSuffix(char* out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char noise[6] = {};
  if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    // No entropy yet: mix what differs between runs and attempts, in 64 bits
    // on every host.
    static std::uint32_t attempt = 0;
    std::uint64_t mix = static_cast<std::uint64_t>(getpid()) * 2654435761u + ++attempt * 40503u +
                        reinterpret_cast<std::uintptr_t>(&noise);
    for (unsigned char& n : noise) {
      n = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005u + 1442695040888963407u;
      n ^= static_cast<unsigned char>(mix >> 33);
    }
  }
  for (int i = 0; i < 6; ++i) out[i] = kAlphabet[noise[i] % (sizeof kAlphabet - 1)];
}

// Writes directory + "/.drivetab" to tempPath, ended after six more
// characters; returns where those six go.
char* startTemporaryName(const char* directory, char* tempPath) {
  std::size_t length = std::strlen(directory);
  std::memcpy(tempPath, directory, length);
  std::memcpy(tempPath + length, "/.drivetab", 10);
  char* suffix = tempPath + length + 10;
  suffix[6] = '\0';
  return suffix;
}

}  // namespace

int openUnnamedFile(const char* directory, mode_t mode) {
  return openRepeated(directory, O_TMPFILE | O_RDWR, mode);
}

bool linkUnnamedFile(int fd, const char* path) {
  // Linking the descriptor's /proc name with AT_SYMLINK_FOLLOW needs no
  // capability, unlike AT_EMPTY_PATH on older kernels.
  char held[kDescriptorPathSize];
  descriptorPath(fd, held);
  return uninterrupted(linkat, AT_FDCWD, held, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

bool linkUnderTemporaryName(int fd, const char* directory, char* tempPath) {
  char* suffix = startTemporaryName(directory, tempPath);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    randomSuffix(suffix);
    if (linkUnnamedFile(fd, tempPath)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

int createTemporary(const char* directory, mode_t mode, char* tempPath) {
  char* suffix = startTemporaryName(directory, tempPath);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    randomSuffix(suffix);
    int fd = openRepeated(tempPath, O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}
