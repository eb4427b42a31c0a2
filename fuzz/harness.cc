/*
 * Runs image loads again and again inside one process and hands back how each ended and what it
 * printed, for the fuzz targets to compare. prepareHarness comes first: it makes the two in-memory
 * files that captures reuse and keeps duplicates of descriptors 0 to 2. A load then takes bytes
 * from a memory file or a pipe through loadImage into the shared imageFile, between beginCapture
 * and endCapture, and yields -1 when it completes or the status that ProcessEnded carries. The
 * remaining functions judge that output and image, and a failed check aborts the process.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/program_state.h"
#include "console/backtrace.h"
#include "console/output.h"
#include "image/image.h"
#include "image/pieces.h"
#include "image/reader.h"
#include "image/writer.h"
#include "support/test_exit.h"

namespace {

int outputFile = -1;
int errorFile = -1;
// These stay -1 when the descriptor was closed at the start; endCapture and endInput then leave
// the redirection in place.
int originalOutput = -1;
int originalErrors = -1;
int originalInput = -1;

void writeAll(int fd, const void* bytes, std::size_t size) {
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n <= 0) fail("the harness could not write a file in memory");
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Reads at explicit offsets, because the capture file shares its own offset with descriptor 1,
// which stands at the end of what was written.
std::string readFrom(int fd) {
  std::string bytes;
  char chunk[65536];
  off_t at = 0;
  ssize_t n;
  while ((n = pread(fd, chunk, sizeof chunk, at)) > 0) {
    bytes.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
  return bytes;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Eight upper-case hex digits and a line feed at text[at]; the digits go to
// digits.
bool isHexLineEnd(std::string_view text, std::size_t at, std::string_view& digits) {
  if (text.size() < at + 9 || text[at + 8] != '\n') return false;
  digits = text.substr(at, 8);
  for (char c : digits) {
    if (!isHexDigit(c)) return false;
  }
  return true;
}

// "  $", eight hex digits and a line feed at text[at].
bool isChainLine(std::string_view text, std::size_t at, std::string_view& digits) {
  // Needs at <= text.size(), or substr throws; at the very end it gives an empty view and the
  // answer is false. A full line takes 3 + 8 + 1 = 12 characters.
  return text.substr(at, 3) == "  $" && isHexLineEnd(text, at + 3, digits);
}

}  // namespace

int memoryFile(const void* bytes, std::size_t size) {
  int fd = memfd_create("drivetab-fuzz", MFD_CLOEXEC);
  if (fd < 0) fail("memfd_create failed");
  writeAll(fd, bytes, size);
  // Writing left the offset at the end, where a reader would find nothing.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

void prepareHarness() {
  outputFile = memoryFile("", 0);
  errorFile = memoryFile("", 0);
  // The lower bound of 3 keeps the duplicates off the standard descriptors' own numbers.
  originalOutput = fcntl(1, F_DUPFD_CLOEXEC, 3);
  originalErrors = fcntl(2, F_DUPFD_CLOEXEC, 3);
  originalInput = fcntl(0, F_DUPFD_CLOEXEC, 3);
}

void beginCapture() {
  for (int fd : {outputFile, errorFile}) {
    if (ftruncate(fd, 0) != 0) fail("could not empty the captured output");
    // Truncating does not move the offset; without the rewind the next output would begin after a
    // gap of NUL bytes.
    lseek(fd, 0, SEEK_SET);
  }
  dup2(outputFile, 1);
  dup2(errorFile, 2);
}

std::string endCapture() {
  if (originalOutput >= 0) dup2(originalOutput, 1);
  if (originalErrors >= 0) dup2(originalErrors, 2);
  return readFrom(outputFile);
}

std::string capturedErrors() { return readFrom(errorFile); }

void beginInput(const void* bytes, std::size_t size) {
  int fd = memoryFile(bytes, size);
  dup2(fd, 0);
  // Descriptor 0 now keeps the memory file open by itself.
  close(fd);
}

void endInput() {
  if (originalInput >= 0) dup2(originalInput, 0);
}

void listOpenDescriptors(OpenDescriptors& list) {
  std::memset(list.open, 0, sizeof list.open);
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) fail("cannot list /proc/self/fd");
  // The listing's own descriptor is free again once it is closed.
  int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    // Also guards the array index below.
    if (fd >= OpenDescriptors::kLimit) fail("descriptors pile up across inputs");
    // atoi turns "." and ".." into 0, so the test drops them along with descriptor 0.
    if (fd > 0 && fd != own) list.open[fd] = true;
  }
  closedir(dir);
}

// Compares numbers only: with 5 open before and 5 and 7 open now, 7 is closed. Descriptors 0 to 2
// are never touched.
void closeDescriptorsOpenedSince(const OpenDescriptors& before) {
  OpenDescriptors now;
  listOpenDescriptors(now);
  for (int fd = 3; fd < OpenDescriptors::kLimit; ++fd) {
    if (now.open[fd] && !before.open[fd]) close(fd);
  }
}

void fail(const char* why, std::string_view output) {
  constexpr std::size_t kTail = 600;
  if (output.size() > kTail) output = output.substr(output.size() - kTail);
  std::fprintf(stderr, "\n*** drivetab fuzz check failed: %s\n", why);
  if (!output.empty()) {
    std::fprintf(stderr, "*** output ends with:\n");
    std::fwrite(output.data(), 1, output.size(), stderr);
    std::fprintf(stderr, "\n*** (end of output)\n");
  }
  std::abort();
}

// For code 100 the lead is 22 characters, so the repeated location is looked for at 31 and the
// call chain from 43 on. Each step is taken only after a full line matched, which keeps at within
// the text.
bool isReport(std::string_view text, int code) {
  std::string lead = "Runtime error " + std::to_string(code) + " at $";
  std::string_view location, digits;
  if (text.substr(0, lead.size()) != lead || !isHexLineEnd(text, lead.size(), location)) {
    return false;
  }
  // The second line repeats the location; the call chain follows.
  std::size_t at = lead.size() + 9;
  if (!isChainLine(text, at, digits) || digits != location) return false;
  unsigned lines = 0;
  for (at += 12; isChainLine(text, at, digits); at += 12) ++lines;
  // Exactly one line feed must remain, so text after the report makes it fail.
  return lines <= kMaxCallChain && text.substr(at) == "\n";
}

bool endsWithReport(std::string_view output, int code) {
  std::size_t at = output.rfind("Runtime error ");
  return at != std::string_view::npos && isReport(output.substr(at), code);
}

// Strips messages in whatever order they come; the unknown-record one is 16 characters, any one
// character and a line feed, 18 in all. The result is a view into the caller's text and lives no
// longer than it.
std::string_view afterLoadMessages(std::string_view output) {
  constexpr std::string_view kChecksum = "WARNING: Checksum Error\n";
  constexpr std::string_view kUnknown = "Unknown Record S";
  for (;;) {
    if (output.substr(0, kChecksum.size()) == kChecksum) {
      output.remove_prefix(kChecksum.size());
    } else if (output.size() >= kUnknown.size() + 2 &&
               output.substr(0, kUnknown.size()) == kUnknown &&
               output[kUnknown.size() + 1] == '\n') {
      output.remove_prefix(kUnknown.size() + 2);
    } else {
      return output;
    }
  }
}

// On refusal, a length of 0, out keeps its old content.
bool formatLoadedImage(std::string& out) {
  static char text[kMaxImageText];
  std::size_t length = formatImage(text);
  if (length == 0) return false;
  out.assign(text, length);
  if (imageFile.Trailer.length > 0) {
    out.append(reinterpret_cast<const char*>(imageFile.Trailer.bytes),
               static_cast<std::size_t>(imageFile.Trailer.length));
  }
  return true;
}

namespace {

// Loads the image from fd into the program state as it stands, and closes fd.
int loadFrom(int fd, TrailerUse trailer, std::string& output) {
  beginCapture();
  int status = -1;
  try {
    loadImage(fd, LoadMessages::shown, trailer);
    // Must run before endCapture, while descriptor 1 still leads to the capture file.
    writeOutConsole();
  } catch (const ProcessEnded& ended) {
    status = ended.status;
  }
  close(fd);
  output = endCapture();
  return status;
}

// Loads bytes into the program state as it stands.
int loadPrepared(std::string_view bytes, std::string& output) {
  return loadFrom(memoryFile(bytes.data(), bytes.size()), TrailerUse::kept, output);
}

}  // namespace

int loadFresh(std::string_view bytes, std::string& output) {
  resetProgramState();
  return loadPrepared(bytes, output);
}

int loadFreshExactly(std::string_view bytes, std::string& output) {
  resetProgramState();
  // Follows the reset, so that the reset cannot undo it.
  readImageExactly(true);
  return loadPrepared(bytes, output);
}

bool loadFreshThroughPipe(std::string_view bytes, int& status, std::string& output) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe2 failed");
  fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  int capacity = fcntl(ends[1], F_GETPIPE_SZ);
  // The whole input is written before anything reads, so one larger than the pipe would block
  // forever. The capacity is asked for because the request above may not be granted; an input that
  // does not fit is skipped with status and output untouched.
  if (capacity < 0 || bytes.size() > static_cast<std::size_t>(capacity)) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  writeAll(ends[1], bytes.data(), bytes.size());
  // The reader sees the end of the input only once no writing end is open.
  close(ends[1]);
  resetProgramState();
  status = loadFrom(ends[0], TrailerUse::counted, output);
  return true;
}

// Replaces the program state: afterwards imageFile holds the reloaded image, not the one that was
// saved.
void checkReproduces(std::string_view saved) {
  std::string output;
  if (loadFresh(saved, output) != -1) fail("a saved image does not load again", output);
  if (!output.empty()) fail("a saved image loads with messages", output);
  std::string again;
  if (!formatLoadedImage(again)) fail("the reference encoder refuses a reloaded image");
  if (again != saved) fail("a saved image is not written back byte for byte");
  // Saved again unedited, every record is taken as it was read.
  static char fresh[kMaxDataRecordsText];
  static ImagePieces pieces;
  // The empty list of changed ranges stands for a save without edits.
  if (!listImagePieces({}, fresh, pieces)) fail("the pieces of a reloaded image are refused");
  std::string joined;
  for (int i = 0; i < pieces.count; ++i) {
    joined.append(static_cast<const char*>(pieces.pieces[i].iov_base), pieces.pieces[i].iov_len);
  }
  if (joined != saved) fail("a saved image is not saved again byte for byte");
}
