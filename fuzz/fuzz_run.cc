// fuzz_run: a whole run of the program on an arbitrary image with arbitrary
// answers on standard input, saving into a scratch directory.
//
// Input: byte 0 holds flags (bit 0: the image is named "karvo.new", so a save
// replaces it; otherwise "karvo.7700", saved as "karvo.7700.new"); bytes 1
// and 2 the number of answer bytes (little-endian, low 12 bits, at most what
// follows); then the answers; the rest is the image file.
//
// Beyond the sanitizers it checks what a user relies on: the run ends with a
// documented status and its exact last output; every end but a save leaves
// the directory exactly as it was; a save leaves the old image (unless it is
// replaced) and the new one, which is byte for byte what the reference
// encoder formats afresh from the image as the run left it (so the save took
// as read only records that no answer changed), and which loads again and is
// written back byte for byte.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "app/program_state.h"
#include "app/save_sequence.h"
#include "app/startup.h"
#include "console/failure.h"
#include "harness.h"
#include "support/test_exit.h"

namespace {

char scratch[] = "/dev/shm/drivetab-fuzz-XXXXXX";
char fallbackScratch[] = "/tmp/drivetab-fuzz-XXXXXX";
const char* scratchPath = nullptr;
int homeDirectory = -1;

using Files = std::map<std::string, std::string>;

// Every file in the current directory, name to bytes, dot files included.
Files listFiles() {
  Files files;
  DIR* dir = opendir(".");
  if (dir == nullptr) fail("cannot list the scratch directory");
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string bytes;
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

void removeScratch() {
  if (scratchPath == nullptr || chdir(scratchPath) != 0) return;
  emptyDirectory(listFiles());
  if (chdir("/") == 0) rmdir(scratchPath);
}

void writeImage(const char* name, const std::uint8_t* bytes, std::size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create the image in the scratch directory");
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0) fail("cannot write the image in the scratch directory");
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fd);
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

constexpr std::string_view kPrompt = "Enter Number to change or (S)ave, (Q)uit: ";

// The output's last text must be the one this way of ending writes.
void checkOutput(int status, std::string_view output, const std::string& saveName) {
  switch (status) {
    case 0:
      if (!endsWith(output, "Saving to " + saveName + "\n")) fail("a save ends otherwise", output);
      return;
    case 1:
      if (!endsWith(output, kPrompt) && !endsWith(output, std::string(kPrompt) + "\n")) {
        fail("a quit does not end at the prompt", output);
      }
      return;
    case 65:
      if (output.size() < 19 || output[output.size() - 1] != '\n' ||
          output.substr(output.size() - 19, 17) != "Illegal Hex char ") {
        fail("the illegal-hex stop without its line", output);
      }
      return;
    case kShortRead:
    case kInvalidNumber:
    case kImageTooLarge:
      if (!endsWithReport(output, status)) fail("a failure without its exact report", output);
      return;
    default:
      fail(("a run ended with status " + std::to_string(status)).c_str(), output);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepareHarness();
  scratchPath = mkdtemp(scratch);
  if (scratchPath == nullptr) scratchPath = mkdtemp(fallbackScratch);
  if (scratchPath == nullptr) fail("cannot make a scratch directory");
  std::fprintf(stderr, "fuzz_run: saving into %s\n", scratchPath);
  homeDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OpenDescriptors before;
  listOpenDescriptors(before);

  bool replaces = size > 0 && (data[0] & 1) != 0;
  std::size_t answerLength = size > 2 ? ((data[1] | data[2] << 8) & 0xFFF) : 0;
  std::size_t head = size < 3 ? size : 3;
  if (answerLength > size - head) answerLength = size - head;
  const std::uint8_t* answers = data + head;
  const std::uint8_t* image = answers + answerLength;
  std::size_t imageSize = size - head - answerLength;
  std::string name = replaces ? "karvo.new" : "karvo.7700";
  std::string saveName = replaces ? name : name + ".new";

  if (chdir(scratchPath) != 0) fail("cannot enter the scratch directory");
  writeImage(name.c_str(), image, imageSize);
  resetProgramState();
  beginInput(answers, answerLength);
  beginCapture();
  char program[] = "drivetab";
  char* argv[] = {program, name.data(), nullptr};
  int status = -1;
  try {
    runEditAndSave(runStartup(2, argv));
  } catch (const ProcessEnded& ended) {
    status = ended.status;
  }
  std::string output = endCapture();
  endInput();
  // Every record formatted afresh, from the image as the edits left it.
  std::string formatted;
  bool formattable = formatLoadedImage(formatted);
  Files files = listFiles();
  emptyDirectory(files);
  if (fchdir(homeDirectory) != 0) fail("cannot leave the scratch directory");
  closeDescriptorsOpenedSince(before);

  if (output.compare(0, 8 + name.size(), "Reading " + name) != 0) {
    fail("a run does not begin with the Reading line", output);
  }
  checkOutput(status, output, saveName);
  std::string original(reinterpret_cast<const char*>(image), imageSize);
  if (status != 0) {
    if (files != Files{{name, original}}) fail("an end without a save changed the directory");
  } else if (replaces) {
    if (files.size() != 1 || files.count(name) != 1) fail("a replacing save left other files");
  } else {
    if (files.size() != 2 || files.count(saveName) != 1 || files[name] != original) {
      fail("a save left other files or changed the loaded image");
    }
  }
  if (status == 0) {
    if (!formattable || files[saveName] != formatted) {
      fail("a saved image is not what the reference encoder gives for the edited image");
    }
    checkReproduces(files[saveName]);
  }
  resetProgramState();
  return 0;
}
