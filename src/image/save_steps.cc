/*
 * Carries out the steps that the ways of saving share. A failed step leaves a pending failure;
 * giving up then closes, unlinks and releases the signals before it reports, because the report
 * ends the run.
 */
#include "image/save_steps.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/failure.h"
#include "console/repeat.h"
#include "console/write_pieces.h"
#include "image/file_io.h"
#include "image/held_signals.h"

void writeImage(int fd, const ImagePieces& pieces) {
  // Writing takes the written bytes off the front of the pieces it is given:
  // it is given a copy of the list.
  static iovec left[kMaxImagePieces];
  std::memcpy(left, pieces.pieces, sizeof(iovec) * static_cast<std::size_t>(pieces.count));
  writePieces(fd, left, pieces.count);
}

void endIfFailed(int fd, const char* tempPath) {
  if (pendingFailure == 0) return;
  closeFile(fd);
  if (tempPath != nullptr) uninterrupted(unlink, tempPath);
  releaseSignals();
  checkIo();
}

void endIfRefused(int result, int fd, const char* tempPath) {
  // errno is read before any cleanup call can change it.
  if (result < 0) recordSystemFailure(errno);
  endIfFailed(fd, tempPath);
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
    // memcpy adds no terminator: "disk/a.img" copies the 4 bytes "disk" and ends them here.
    directory[length] = '\0';
  }
}
