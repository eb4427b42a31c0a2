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
// written back byte for byte. Then the options on the same image:
// --list --json of it twice, --list and --list --json of it after the
// largest image (option_checks.h), and a --set that saves it under another
// name; and the answers, read as a command line, parsed as the table of
// options says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dialogue.h"
#include "app/program_state.h"
#include "console/failure.h"
#include "harness.h"
#include "option_checks.h"
#include "scratch.h"
#include "support/test_exit.h"

namespace {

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
    case kSaveRefused: {
      // After the prompt, the line that says why, then the report.
      std::size_t line = output.rfind(std::string(kPrompt) + "Not saved: ");
      std::size_t report = output.find('\n', line);
      if (line == std::string_view::npos || report == std::string_view::npos ||
          !isReport(output.substr(report + 1), status)) {
        fail("a refused save without its line and report", output);
      }
      return;
    }
    default:
      fail(("a run ended with status " + std::to_string(status)).c_str(), output);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepareHarness();
  makeScratch();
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

  enterScratch();
  writeImage(name.c_str(), image, imageSize);
  resetProgramState();
  beginInput(answers, answerLength);
  beginCapture();
  char program[] = "drivetab";
  char* argv[] = {program, name.data(), nullptr};
  int status = -1;
  try {
    runEditAndSave(runStartup(argv[1]));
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
  leaveScratch();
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
  checkListJson(name, original);
  checkAfterLargest(name, original);
  checkSet(name, original);
  checkCommandLine(answers, answerLength);
  resetProgramState();
  return 0;
}
