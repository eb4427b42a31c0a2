/*
 * Keeps one scratch directory for the process and does its file work in whichever directory is
 * current. makeScratch has to come first, while the process is still in its starting directory,
 * because it opens homeDirectory there; enterScratch and leaveScratch then move by scratchPath and
 * that descriptor. listFiles, emptyDirectory and writeImage work on the current directory, so
 * calls meant for the scratch files belong between those two.
 */
#include "scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "harness.h"

namespace {

// Writable arrays, because mkdtemp puts the name it chose in place of the Xs; scratchPath then
// points into one of them.
char scratch[] = "/dev/shm/drivetab-fuzz-XXXXXX";
char fallbackScratch[] = "/tmp/drivetab-fuzz-XXXXXX";
const char* scratchPath = nullptr;
int homeDirectory = -1;

void removeScratch();

}  // namespace

Files listFiles() {
  Files files;
  DIR* dir = opendir(".");
  if (dir == nullptr) fail("cannot list the scratch directory");
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string bytes;
    // A file that cannot be opened is still listed, with no bytes, so that emptyDirectory gets its
    // name too.
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char chunk[65536];
      ssize_t n;
      while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
      close(fd);
    }
    files[name] = bytes;
  }
  closedir(dir);
  return files;
}

void emptyDirectory(const Files& files) {
  for (const auto& file : files) unlink(file.first.c_str());
}

void writeImage(const char* name, const std::uint8_t* bytes, std::size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create the image in the scratch directory");
  // write may take fewer bytes than asked, so the rest is offered again.
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0) fail("cannot write the image in the scratch directory");
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fd);
}

namespace {

void removeScratch() {
  // Unless the change of directory succeeded, the next line would empty whatever directory is
  // current.
  if (scratchPath == nullptr || chdir(scratchPath) != 0) return;
  emptyDirectory(listFiles());
  if (chdir("/") == 0) rmdir(scratchPath);
}

}  // namespace

void makeScratch() {
  scratchPath = mkdtemp(scratch);
  if (scratchPath == nullptr) scratchPath = mkdtemp(fallbackScratch);
  if (scratchPath == nullptr) fail("cannot make a scratch directory");
  std::fprintf(stderr, "fuzz_run: saving into %s\n", scratchPath);
  homeDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::atexit(removeScratch);
}

void enterScratch() {
  if (chdir(scratchPath) != 0) fail("cannot enter the scratch directory");
}

void leaveScratch() {
  if (fchdir(homeDirectory) != 0) fail("cannot leave the scratch directory");
}
