/*
 * Runs the look and edit options inside this process on files in a scratch directory, and holds
 * the command line parser against a second reading of its rules. Each run goes through runOption,
 * which returns status, streams and files as copies, so that a later run cannot alter an earlier
 * result. The image checks compare such runs with one another, with fixed message forms or with a
 * reference edit. The command line check runs no option: the same table entries go to
 * parseCommandLine and to expectedFor, and both answers must agree. A mismatch ends in fail, which
 * does not return.
 */
#include "option_checks.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/option_run.h"
#include "app/program_state.h"
#include "drives/field_edit.h"
#include "harness.h"
#include "image/image.h"
#include "json_check.h"
#include "largest_image.h"
#include "scratch.h"
#include "support/test_exit.h"

namespace {

struct OptionRun {
  // Stays -1 when the run came back without ending the process; none of the checks accepts that
  // value.
  int status;
  std::string output;
  std::string errors;
  // The directory as the run left it, the images it was given included, so a comparison also shows
  // an image that was changed or removed.
  Files files;
};

// Runs the options with arguments on the images, each written under its name
// in the scratch directory, and takes what they left.
OptionRun runOption(std::vector<std::string> arguments, const Files& images) {
  // Listed before the run opens anything, so that the closing step at the end spares what was open
  // already.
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
  // argv points into the strings themselves: arguments must not grow or change from here on, since
  // moving a short string moves its characters too.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  OptionRun run{-1, {}, {}, {}};
  // Standard input is empty, so a run that reads it meets the end of file at once instead of
  // waiting.
  beginInput("", 0);
  beginCapture();
  try {
    CommandLine line;
    UsageProblem problem;
    if (!parseCommandLine(static_cast<int>(arguments.size()), argv.data(), line, problem)) {
      endWithUsageError(problem);
    }
    runOptions(line, static_cast<int>(arguments.size()), argv.data());
  } catch (const ProcessEnded& ended) {
    // The end of the process arrives as an exception, so control still reaches the steps below
    // that give back the streams and the directory.
    run.status = ended.status;
  }
  // The streams go back before any check looks at the run: a message from fail has to reach the
  // real standard error, not the capture.
  run.output = endCapture();
  run.errors = capturedErrors();
  endInput();
  // Listed while the scratch directory is still the current one; the same list then tells
  // emptyDirectory what to remove, so the next run starts with no files of this one.
  run.files = listFiles();
  emptyDirectory(run.files);
  leaveScratch();
  closeDescriptorsOpenedSince(before);
  return run;
}

// The text's lines, each with its line feed; false when the text does not
// end with one.
bool splitLines(std::string_view text, std::vector<std::string_view>& lines) {
  // Empty text gives no lines and counts as well formed. For "a\nb" the line "a\n" is already
  // added when false comes back. The views point into text, which must outlive them.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    lines.push_back(text.substr(0, end + 1));
    text.remove_prefix(end + 1);
  }
  return true;
}

bool startsWith(std::string_view text, std::string_view head) {
  // substr stops at the end of text, so a text shorter than head compares unequal and needs no
  // length check.
  return text.substr(0, head.size()) == head;
}

// The fuzzed image needs another name than this: Files holds one entry for each name, so equal
// names would leave a single image.
constexpr const char* kLargestName = "largest.img";

}  // namespace

void checkListJson(const std::string& name, const std::string& image) {
  // One file named twice: the second load meets whatever the first left in the program state, and
  // both lines must still be equal.
  OptionRun run = runOption({"--list", "--json", name, name}, {{name, image}});
  if (run.files != Files{{name, image}}) fail("--list --json changed the directory");
  if (run.status != 0 && run.status != 65 && run.status != 100 && run.status != 201) {
    fail(("--list --json ended with status " + std::to_string(run.status)).c_str(), run.errors);
  }
  std::vector<std::string_view> lines;
  if (!splitLines(run.output, lines) || lines.size() != 2 || lines[0] != lines[1]) {
    fail("--list --json did not give the same line for the same image twice", run.output);
  }
  // Drops the line feed. Each line from splitLines holds at least that one character, so the
  // length cannot go below zero.
  std::string_view line = lines[0].substr(0, lines[0].size() - 1);
  for (char c : line) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned, they fail the second.
    if (c < 0x20 || c > 0x7E) fail("--list --json wrote a byte that is not printable ASCII", line);
  }
  if (!isJsonValue(line)) fail("--list --json wrote invalid JSON", line);
  // The name goes in as it is, so callers must pass one that JSON writes without escapes.
  if (!startsWith(line, "{\"format\":1,\"image\":\"" + name + "\",")) {
    fail("--list --json began its object otherwise", line);
  }
  // A quotation mark inside a string is escaped: this is the member itself.
  std::string error = ",\"error\":{\"status\":" + std::to_string(run.status) + ",";
  bool failed = line.find(error) != std::string_view::npos;
  std::string message = "drivetab: " + name + ": ";
  std::vector<std::string_view> messages;
  if (!splitLines(run.errors, messages)) fail("a message without its line end", run.errors);
  // The error member and a nonzero status must come together. A failure gives one message for each
  // naming of the image, hence two equal ones; a success gives none, so even a warning fails here.
  if (failed != (run.status != 0) || messages.size() != (run.status != 0 ? 2u : 0u) ||
      (failed && (!startsWith(messages[0], message) || messages[0] != messages[1]))) {
    fail("--list --json told its failures otherwise", run.output + run.errors);
  }
}

// The edits that checkSet makes.
const char* const kSetEdits[] = {"3:cyl=0x1234", "3:name=Fuzz", "7:menu=Menu text"};

// What --set's edits make of image, by the reference encoder: the image
// loaded alone in a fresh state and edited through the drive table views.
// False when it does not load.
bool editedByReference(const std::string& image, std::string& out) {
  std::string shown;
  // -1 means that the load returned; any other value is the exit status of a load that ended
  // early, which leaves no image to edit.
  if (loadFresh(image, shown) != -1) return false;
  for (const char* argument : kSetEdits) {
    FieldEdit edit;
    if (parseFieldEdit(argument, edit) != FieldEditProblem::none) return false;
    // Works on the state that loadFresh left, so nothing may reset or load between that call and
    // formatLoadedImage.
    applyFieldEdit(edit);
  }
  return formatLoadedImage(out);
}

void checkSet(const std::string& name, const std::string& image) {
  // The output name is fixed, so the image must have another one; otherwise the two files expected
  // after a success would be one.
  OptionRun run = runOption({"--set", kSetEdits[0], "--set", kSetEdits[1], "--set", kSetEdits[2],
                             "-o", "karvo.out", name},
                            {{name, image}});
  std::vector<std::string_view> messages;
  if (!splitLines(run.errors, messages)) fail("a message without its line end", run.errors);
  std::string head = "drivetab: " + name + ": ";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    bool last = i + 1 == messages.size();
    // Every message must be a warning, except the last one of a failed run, which must not be.
    // With two messages and status 65, the first has to begin with "warning: " after the name and
    // the second must not; with status 0 both have to.
    if (!startsWith(messages[i], head) ||
        (startsWith(messages[i], head + "warning: ") == (last && run.status != 0))) {
      fail("--set wrote a message of another form", run.errors);
    }
  }
  if (run.status == 0) {
    std::string formatted;
    // The number of files is tested before the lookups, because operator[] adds an entry for a
    // name that is not there. The reference edit replaces the program state, which is harmless
    // here since run holds copies.
    if (run.output != "karvo.out\n" || run.files.size() != 2 || run.files[name] != image ||
        !editedByReference(image, formatted) || run.files["karvo.out"] != formatted) {
      fail("--set saved otherwise than the reference encoder", run.output + run.errors);
    }
    checkReproduces(run.files["karvo.out"]);
    return;
  }
  if (run.status != 65 && run.status != 100 && run.status != 201 && run.status != 202) {
    fail(("--set ended with status " + std::to_string(run.status)).c_str(), run.errors);
  }
  // A failure must say why: no message at all is as wrong as a saved file or a name on standard
  // output.
  if (!run.output.empty() || run.files != Files{{name, image}} || messages.empty()) {
    fail("a --set that failed wrote something", run.output + run.errors);
  }
}

void checkAfterLargest(const std::string& name, const std::string& image) {
  const Files both{{kLargestName, largestImage()}, {name, image}};
  for (bool json : {false, true}) {
    std::vector<std::string> options{"--list"};
    if (json) options.push_back("--json");
    // Puts the options before the names, so the three runs below differ only in the images they
    // list.
    auto with = [&options](std::vector<std::string> names) {
      names.insert(names.begin(), options.begin(), options.end());
      return names;
    };
    // Gives the text that must stand before the fuzzed image's own in the joint run. As it has no
    // messages, the joint run's standard error must equal that of the image alone.
    OptionRun first = runOption(with({kLargestName}), {{kLargestName, largestImage()}});
    if (first.status != 0 || !first.errors.empty()) {
      fail("the largest image did not list", first.errors);
    }
    OptionRun alone = runOption(with({name}), {{name, image}});
    OptionRun after = runOption(with({kLargestName, name}), both);
    if (after.status != alone.status || after.errors != alone.errors ||
        after.output != first.output + alone.output || after.files != both) {
      // Shows only what follows the largest image's part, unless the output is too short to have
      // anything there.
      fail("an image listed after the largest one showed otherwise than alone",
           after.output.size() > first.output.size() ? after.output.substr(first.output.size())
                                                     : after.output);
    }
  }
}

namespace {

// The arguments that a fuzzed byte chooses from, and what each is when it
// stands where an option may: the options it holds, in order ("-no": -n,
// then -o taking the next argument), or none for an operand.
struct Token {
  const char* text;
  const char* options;  // letters: l c s j o i n h v; '?' unknown, '!' a value refused
  const char* value;    // the value joined to the last option, or null
};

// The position is what an input byte selects, so moving an entry changes what stored inputs mean.
constexpr Token kTokens[] = {
    {"--list", "l", nullptr},
    {"--check", "c", nullptr},
    {"--set", "s", nullptr},
    {"3:cyl=5", "", nullptr},
    {"--json", "j", nullptr},
    {"-o", "o", nullptr},
    {"x", "", nullptr},
    {"-i", "i", nullptr},
    {"-n", "n", nullptr},
    {"--", "", nullptr},
    {"-", "", nullptr},
    {"a.img", "", nullptr},
    {"--li", "l", nullptr},
    {"-ni", "ni", nullptr},
    {"-no", "no", nullptr},
    {"--output=y", "o", "y"},
    {"--set=4:rwc=1", "s", "4:rwc=1"},
    {"-x", "?", nullptr},
    {"--help", "h", nullptr},
    {"--version", "v", nullptr},
    {"a.img.new", "", nullptr},
    {"--lsit", "?", nullptr},
    {"-h", "h", nullptr},
    {"--dry-run", "n", nullptr},
    {"--in", "i", nullptr},
    {"-oz", "o", "z"},
    {"--json=1", "!", nullptr},
    {"4:rwc=1", "", nullptr},
    {"--ch", "c", nullptr},
    {"-in", "in", nullptr},
    {"--s", "s", nullptr},
    {"", "", nullptr},
};
// The mask 31 in checkCommandLine reaches exactly the entries 0 to 31; another table size needs
// another way of choosing.
static_assert(sizeof kTokens / sizeof kTokens[0] == 32);

// When ok is false the other members mean nothing, as checkCommandLine stops before it reads them.
struct Expected {
  bool ok = true;
  char mode = 0;  // 0: the dialogue; else l, c, s, h or v
  bool json = false, inPlace = false, dryRun = false, output = false;
  std::vector<std::string> operands;
};

Expected refused() {
  Expected expected;
  expected.ok = false;
  return expected;
}

bool isModeLetter(char letter) { return letter == 'l' || letter == 'c' || letter == 's'; }

// Whether the options a and b may be given together, by the table.
bool allowed(char a, char b) {
  // Repeating an option passes here; a second -o and a repeated edit are refused in expectedFor,
  // where their values are known.
  if (a == b) return true;
  if (isModeLetter(a) && isModeLetter(b)) return false;
  auto setOnly = [](char letter) { return letter == 'o' || letter == 'i' || letter == 'n'; };
  // --json passes with every mode here. Its need for -n beside --set depends on the whole line, so
  // expectedFor judges it after the loop.
  if ((a == 'l' || a == 'c') && setOnly(b)) return false;
  if ((b == 'l' || b == 'c') && setOnly(a)) return false;
  return !((a == 'o' && b == 'i') || (a == 'i' && b == 'o'));
}

// Reads the arguments left to right by table entry, then applies the rules that need the whole
// line. arguments leaves out the program name, so that arguments[i] is the text of
// kTokens[chosen[i]].
Expected expectedFor(const std::vector<std::string>& arguments, const std::vector<int>& chosen) {
  Expected expected;
  std::string seen;  // the option letters taken so far
  std::vector<std::string> edits;
  bool anyOption = false, ended = false;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const Token& token = kTokens[chosen[i]];
    std::string_view text = token.text;
    // A lone "-" and the empty argument are operands. Testing ended first makes a second "--" an
    // operand as well.
    if (ended || text.size() < 2 || text[0] != '-') {
      expected.operands.push_back(arguments[i]);
      continue;
    }
    if (text == "--") {
      ended = true;
      continue;
    }
    // Set only after "--" has been dealt with, so "-- x" has no option and remains the dialogue
    // with one operand.
    anyOption = true;
    for (const char* letter = token.options; *letter != '\0'; ++letter) {
      char option = *letter;
      if (option == '?' || option == '!') return refused();
      // Help and version end the reading at once: "--help --lsit" is accepted, while "--lsit
      // --help" is refused at its first argument.
      if (option == 'h' || option == 'v') {
        expected.mode = option;
        return expected;
      }
      for (char other : seen) {
        if (!allowed(option, other)) return refused();
      }
      seen += option;
      if (isModeLetter(option)) expected.mode = option;
      expected.json = expected.json || option == 'j';
      expected.inPlace = expected.inPlace || option == 'i';
      expected.dryRun = expected.dryRun || option == 'n';
      if (option != 's' && option != 'o') continue;
      // Its value: joined, or the next argument, whatever that holds.
      std::string value;
      if (letter[1] == '\0' && token.value != nullptr) {
        value = token.value;
      } else if (letter[1] == '\0' && i + 1 < chosen.size()) {
        // Steps over the value so that the loop does not read it as an option. In "-o --list
        // a.img" the output name is "--list", which leaves no mode, and the line is refused after
        // the loop.
        value = arguments[++i];
      } else {
        return refused();
      }
      if (option == 'o') {
        if (expected.output || value.empty() || value == "-") return refused();
        expected.output = true;
        continue;
      }
      // These two are the only valid edits among the table's texts; an entry with another edit has
      // to be named here too.
      if (value != "3:cyl=5" && value != "4:rwc=1") return refused();
      for (const std::string& edit : edits) {
        // Comparing text is enough, since the two edits set different fields: the same field twice
        // can only be the same text twice.
        if (edit == value) return refused();
      }
      edits.push_back(value);
    }
  }
  if (!anyOption) {
    expected.mode = 0;
    return expected;
  }
  // Options without a mode, such as "-n x", are refused, and so is a mode with no operand.
  if (expected.mode == 0 || expected.operands.empty()) return refused();
  int standardInputs = 0;
  for (const std::string& operand : expected.operands) standardInputs += operand == "-";
  // Standard input once at most for a look.
  if (expected.mode != 's') return standardInputs > 1 ? refused() : expected;
  if (expected.json && !expected.dryRun) return refused();
  if (expected.output && expected.operands.size() > 1) return refused();
  for (const std::string& operand : expected.operands) {
    // Tested before the -o and -i exception below, so "-" is refused for every form of --set.
    if (operand == "-") return refused();
    if (expected.output || expected.inPlace) continue;
    for (const std::string& other : expected.operands) {
      // Without -o or -i the output of a.img is a.img.new, so naming both is refused in either
      // order; with -i the same pair is accepted.
      if (other == operand + ".new") return refused();
    }
  }
  return expected;
}

char modeLetter(RunMode mode) {
  switch (mode) {
    case RunMode::list:
      return 'l';
    case RunMode::check:
      return 'c';
    case RunMode::set:
      return 's';
    case RunMode::help:
      return 'h';
    case RunMode::version:
      return 'v';
    default:
      // The dialogue has no case of its own and gives 0, the value that Expected uses for it.
      return 0;
  }
}

}  // namespace

void checkCommandLine(const std::uint8_t* bytes, std::size_t count) {
  if (count > 16) count = 16;
  std::vector<int> chosen;
  std::vector<std::string> arguments{"drivetab"};
  for (std::size_t i = 0; i < count; ++i) {
    // Only the low five bits count: 0x25 and 0x05 both choose entry 5, "-o".
    chosen.push_back(bytes[i] & 31);
    arguments.push_back(kTokens[bytes[i] & 31].text);
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // A copy of the pointers taken before the parse, because getopt_long may move operands behind
  // the options in some of its modes.
  std::vector<char*> given = argv;
  CommandLine line;
  UsageProblem problem;
  int argc = static_cast<int>(arguments.size());
  bool ok = parseCommandLine(argc, argv.data(), line, problem);
  if (argv != given) fail("the parse reordered argv");
  // Every argument after the program name, options too, to line up with chosen.
  std::vector<std::string> operands(arguments.begin() + 1, arguments.end());
  Expected expected = expectedFor(operands, chosen);
  std::string shown;
  // The brackets make an empty argument visible and show where each one ends.
  for (const std::string& argument : operands) shown += "[" + argument + "]";
  if (ok != expected.ok) {
    fail(ok ? "the parser took a command line that the table refuses"
            : "the parser refused a command line that the table takes",
         shown + " " + std::string(problem.lead) + std::string(problem.subject) + ": " +
             std::string(problem.what.view()));
  }
  if (!ok) return;
  if (modeLetter(line.mode) != expected.mode) fail("the parser chose another mode", shown);
  // The parser stops at these options, so operands after them are not counted and there is nothing
  // more to compare.
  if (line.mode == RunMode::help || line.mode == RunMode::version) return;
  std::vector<std::string> walked;
  // The walk scans argv without getopt_long, so it has to find the same operands, in order and
  // number, as the parser and the table did.
  OperandWalk walk = walkOperands(argc, argv.data());
  for (const char* operand = nextOperand(walk); operand != nullptr; operand = nextOperand(walk)) {
    walked.push_back(operand);
  }
  if (walked != expected.operands || line.imageCount != static_cast<int>(walked.size())) {
    fail("the operands are not those of the command line", shown);
  }
  // An accepted dialogue had no option at all, so there are no flags to compare.
  if (line.mode == RunMode::dialogue) return;
  if (line.json != expected.json || line.inPlace != expected.inPlace ||
      line.dryRun != expected.dryRun || (line.outputName != nullptr) != expected.output) {
    fail("the parser took other options", shown);
  }
}
