#include "option_checks.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/option_run.h"
#include "app/program_state.h"
#include "harness.h"
#include "image/image.h"
#include "json_check.h"
#include "largest_image.h"
#include "scratch.h"
#include "support/test_exit.h"

namespace {

struct OptionRun {
  int status;
  std::string output;
  std::string errors;
  Files files;
};

// Runs the options with arguments on the images, each written under its name
// in the scratch directory, and takes what they left.
OptionRun runOption(std::vector<std::string> arguments, const Files& images) {
  OpenDescriptors before;
  listOpenDescriptors(before);
  enterScratch();
  for (const auto& [name, image] : images) {
    writeImage(name.c_str(), reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
  }
  resetProgramState();
  // As in a new process, whatever the program's own reset clears: the data
  // store holds nothing of an earlier run, so that a run on one image is the
  // reference for that image after another one.
  std::memset(imageFile.DataStore, 0, sizeof imageFile.DataStore);
  arguments.insert(arguments.begin(), "drivetab");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  OptionRun run{-1, {}, {}, {}};
  beginInput("", 0);
  beginCapture();
  try {
    CommandLine line;
    UsageProblem problem;
    if (!parseCommandLine(static_cast<int>(arguments.size()), argv.data(), line, problem)) {
      endWithUsageError(problem);
    }
    runOptions(line, argv.data());
  } catch (const ProcessEnded& ended) {
    run.status = ended.status;
  }
  run.output = endCapture();
  run.errors = capturedErrors();
  endInput();
  run.files = listFiles();
  emptyDirectory(run.files);
  leaveScratch();
  closeDescriptorsOpenedSince(before);
  return run;
}

// The text's lines, each with its line feed; false when the text does not
// end with one.
bool splitLines(std::string_view text, std::vector<std::string_view>& lines) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    lines.push_back(text.substr(0, end + 1));
    text.remove_prefix(end + 1);
  }
  return true;
}

bool startsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

constexpr const char* kLargestName = "largest.img";

}  // namespace

void checkListJson(const std::string& name, const std::string& image) {
  OptionRun run = runOption({"--list", "--json", name, name}, {{name, image}});
  if (run.files != Files{{name, image}}) fail("--list --json changed the directory");
  if (run.status != 0 && run.status != 65 && run.status != 100 && run.status != 201) {
    fail(("--list --json ended with status " + std::to_string(run.status)).c_str(), run.errors);
  }
  std::vector<std::string_view> lines;
  if (!splitLines(run.output, lines) || lines.size() != 2 || lines[0] != lines[1]) {
    fail("--list --json did not give the same line for the same image twice", run.output);
  }
  std::string_view line = lines[0].substr(0, lines[0].size() - 1);
  for (char c : line) {
    if (c < 0x20 || c > 0x7E) fail("--list --json wrote a byte that is not printable ASCII", line);
  }
  if (!isJsonValue(line)) fail("--list --json wrote invalid JSON", line);
  if (!startsWith(line, "{\"format\":1,\"image\":\"" + name + "\",")) {
    fail("--list --json began its object otherwise", line);
  }
  // A quotation mark inside a string is escaped: this is the member itself.
  std::string error = ",\"error\":{\"status\":" + std::to_string(run.status) + ",";
  bool failed = line.find(error) != std::string_view::npos;
  std::string message = "drivetab: " + name + ": ";
  std::vector<std::string_view> messages;
  if (!splitLines(run.errors, messages)) fail("a message without its line end", run.errors);
  if (failed != (run.status != 0) || messages.size() != (run.status != 0 ? 2u : 0u) ||
      (failed && (!startsWith(messages[0], message) || messages[0] != messages[1]))) {
    fail("--list --json told its failures otherwise", run.output + run.errors);
  }
}

void checkSet(const std::string& name, const std::string& image) {
  OptionRun run = runOption({"--set", "3:cyl=0x1234", "--set", "3:name=Fuzz", "--set",
                             "7:menu=Menu text", "-o", "karvo.out", name},
                            {{name, image}});
  std::vector<std::string_view> messages;
  if (!splitLines(run.errors, messages)) fail("a message without its line end", run.errors);
  std::string head = "drivetab: " + name + ": ";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    bool last = i + 1 == messages.size();
    if (!startsWith(messages[i], head) ||
        (startsWith(messages[i], head + "warning: ") == (last && run.status != 0))) {
      fail("--set wrote a message of another form", run.errors);
    }
  }
  if (run.status == 0) {
    std::string formatted;
    if (run.output != "karvo.out\n" || run.files.size() != 2 || run.files[name] != image ||
        !formatLoadedImage(formatted) || run.files["karvo.out"] != formatted) {
      fail("--set saved otherwise than the reference encoder", run.output + run.errors);
    }
    checkReproduces(run.files["karvo.out"]);
    return;
  }
  if (run.status != 65 && run.status != 100 && run.status != 201 && run.status != 202) {
    fail(("--set ended with status " + std::to_string(run.status)).c_str(), run.errors);
  }
  if (!run.output.empty() || run.files != Files{{name, image}} || messages.empty()) {
    fail("a --set that failed wrote something", run.output + run.errors);
  }
}

void checkAfterLargest(const std::string& name, const std::string& image) {
  const Files both{{kLargestName, largestImage()}, {name, image}};
  for (bool json : {false, true}) {
    std::vector<std::string> options{"--list"};
    if (json) options.push_back("--json");
    auto with = [&options](std::vector<std::string> names) {
      names.insert(names.begin(), options.begin(), options.end());
      return names;
    };
    OptionRun first = runOption(with({kLargestName}), {{kLargestName, largestImage()}});
    if (first.status != 0 || !first.errors.empty()) {
      fail("the largest image did not list", first.errors);
    }
    OptionRun alone = runOption(with({name}), {{name, image}});
    OptionRun after = runOption(with({kLargestName, name}), both);
    if (after.status != alone.status || after.errors != alone.errors ||
        after.output != first.output + alone.output || after.files != both) {
      fail("an image listed after the largest one showed otherwise than alone",
           after.output.size() > first.output.size() ? after.output.substr(first.output.size())
                                                     : after.output);
    }
  }
}
