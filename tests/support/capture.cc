/*
 * Runs code with descriptors 0, 1 and 2 pointed at temporary files and hands back what it wrote
 * and how it ended. The load helpers put their bytes in a file or a pipe and go through
 * runCaptured, which resets the program state before the body runs.
 */
#include "support/capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "app/program_state.h"
#include "console/failure.h"
#include "console/output.h"
#include "image/file_io.h"
#include "image/reader.h"
#include "support/test_exit.h"

namespace {

std::string readAll(int fd) {
  std::string bytes;
  // The descriptor's position stands behind the last byte written, so it has to go back to the
  // start first.
  lseek(fd, 0, SEEK_SET);
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
  return bytes;
}

int tempFd() {
  char path[] = "/tmp/drivetab-test-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // The name goes at once; the file itself lives until its last descriptor is closed.
  unlink(path);
  return fd;
}

}  // namespace

void loadImageFile(const std::string& path, LoadMessages messages) {
  struct stat status;
  int fd = openExistingFile(path.c_str(), status);
  checkIo();
  loadImage(fd, messages);
  closeFile(fd);
}

// The file stays until the caller unlinks the returned path.
std::string writeTempFile(const std::string& bytes) {
  char path[] = "/tmp/drivetab-image-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write failed");
  }
  close(fd);
  return path;
}

Captured runCaptured(const std::function<void()>& body, const std::string& input) {
  resetProgramState();

  int in = tempFd();
  if (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("write failed");
  }
  lseek(in, 0, SEEK_SET);
  int out = tempFd();
  int err = tempFd();

  // Text still buffered from before the run must go to the real outputs, or it would be flushed
  // into the capture.
  std::fflush(stdout);
  std::fflush(stderr);
  int savedIn = dup(0);
  int savedOut = dup(1);
  int savedErr = dup(2);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);

  Captured result{"", -1, ""};
  try {
    body();
    // Must run before the descriptors are restored, so that pending console text lands in the
    // capture.
    writeOutConsole();
  } catch (const ProcessEnded& ended) {
    result.status = ended.status;
  }

  dup2(savedIn, 0);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedIn);
  close(savedOut);
  close(savedErr);
  result.output = readAll(out);
  result.errors = readAll(err);
  close(in);
  close(out);
  close(err);
  return result;
}

Captured runReturning(const std::function<void()>& body, const std::string& input, const char* file,
                      int line) {
  Captured run = runCaptured(body, input);
  if (run.status != -1) {
    ADD_FAILURE_AT(file, line) << "the body ended the process with status " << run.status
                               << " instead of returning; it wrote:\n"
                               << run.output << run.errors;
  }
  return run;
}

Captured loadCaptured(const std::string& bytes, LoadMessages messages) {
  std::string path = writeTempFile(bytes);
  Captured run = runCaptured([&] { loadImageFile(path, messages); });
  unlink(path.c_str());
  return run;
}

Captured loadCapturedExactly(const std::string& bytes) {
  std::string path = writeTempFile(bytes);
  Captured run = runCaptured([&] {
    // Set inside the body, because runCaptured resets the program state before calling it.
    readImageExactly(true);
    loadImageFile(path);
  });
  unlink(path.c_str());
  return run;
}

Captured loadCapturedThroughPipe(const std::string& bytes, LoadMessages messages,
                                 std::size_t piece) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  // A process of its own writes, so that a load that stops early ends it
  // (SIGPIPE) instead of leaving it blocked.
  pid_t writer = fork();
  if (writer < 0) throw std::runtime_error("fork failed");
  if (writer == 0) {
    // If the writer kept its own read end open, the pipe would always have a reader and SIGPIPE
    // would never come.
    close(ends[0]);
    // piece must be above 0, or the loop would not advance. 2500 bytes in pieces of 1000 go out as
    // 1000, 1000 and 500.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      std::size_t size = bytes.size() - at < piece ? bytes.size() - at : piece;
      if (write(ends[1], bytes.data() + at, size) != static_cast<ssize_t>(size)) _exit(1);
    }
    // Leaves without the exit handlers and stdio buffers copied from the test process.
    _exit(0);
  }
  // While this end is open the load would never see the end of the pipe.
  close(ends[1]);
  Captured run = runCaptured([&] { loadImage(ends[0], messages, TrailerUse::counted); });
  // Closed before the wait: a writer blocked on a full pipe is ended by this, and waiting first
  // could last forever.
  close(ends[0]);
  waitpid(writer, nullptr, 0);
  return run;
}
