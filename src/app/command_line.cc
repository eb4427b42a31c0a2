#include "app/command_line.h"

#include <getopt.h>

#include <string_view>
#include <type_traits>

#include "console/message.h"

// Parts of arguments are taken by remove_prefix and views made apart, never
// by substr, whose range check would link the C++ runtime's exception
// machinery into the program.

namespace {

// What each option is, for the rules of which goes with which. The long
// options without a letter of their own count from 256, clear of every
// short option's letter that getopt_long reports as unknown.
enum Kind : int { kList = 256, kCheck, kSet, kJson, kVersion };
constexpr int kOutput = 'o', kInPlace = 'i', kDryRun = 'n', kHelp = 'h';

// Every long option begins with a letter of its own, so that any prefix of
// one names it alone.
constexpr option kLongOptions[] = {
    {"list", no_argument, nullptr, kList},           {"check", no_argument, nullptr, kCheck},
    {"set", required_argument, nullptr, kSet},       {"json", no_argument, nullptr, kJson},
    {"output", required_argument, nullptr, kOutput}, {"in-place", no_argument, nullptr, kInPlace},
    {"dry-run", no_argument, nullptr, kDryRun},      {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},     {nullptr, 0, nullptr, 0},
};

// "-": operands come back in their order as option 1, and argv stays as it
// is whatever POSIXLY_CORRECT says; ":": a missing value is told apart from
// an unknown option.
constexpr char kShortOptions[] = "-:o:inh";

// Starts getopt_long afresh (glibc takes 0 as a full reset) and quiet.
void restartOptions() {
  optind = 0;
  opterr = 0;
}

// Whether the option argument, as getopt_long takes it, leaves its value to
// the next argument: a long option with a value and no "=", or a short one
// with a value as the last of its letters.
bool valueFollows(std::string_view argument) {
  if (argument[1] == '-') {
    if (argument.find('=') != std::string_view::npos) return false;
    std::string_view name = argument;
    name.remove_prefix(2);
    for (const option& known : kLongOptions) {
      if (known.name != nullptr && std::string_view(known.name).starts_with(name)) {
        return known.has_arg == required_argument;
      }
    }
    return false;
  }
  std::string_view letters = kShortOptions + 2;
  for (std::size_t i = 1; i < argument.size(); ++i) {
    std::size_t at = letters.find(argument[i]);
    if (at + 1 < letters.size() && letters[at + 1] == ':') return i + 1 == argument.size();
  }
  return false;
}

bool fail(UsageProblem& problem, std::string_view subject, std::string_view what,
          std::string_view lead = {}) {
  problem.lead = lead;
  problem.subject = subject;
  assignText(problem.what, what);
  return false;
}

// The option's name in messages: its long name, or its letter where it was
// given by its letter.
std::string_view optionName(int kind, bool asLetter) {
  switch (kind) {
    case kList:
      return "--list";
    case kCheck:
      return "--check";
    case kSet:
      return "--set";
    case kJson:
      return "--json";
    case kVersion:
      return "--version";
    case kOutput:
      return asLetter ? "-o" : "--output";
    case kInPlace:
      return asLetter ? "-i" : "--in-place";
    case kDryRun:
      return asLetter ? "-n" : "--dry-run";
    default:
      return asLetter ? "-h" : "--help";
  }
}

bool isMode(int kind) { return kind == kList || kind == kCheck || kind == kSet; }

// Whether two options may be given together: one mode, and -o, -i and -n
// only with --set, -o not with -i. --json with --set needs -n, which may
// still follow: that pair is judged at the end.
bool goTogether(int a, int b) {
  if (a == b) return true;
  if (isMode(a) && isMode(b)) return false;
  if (isMode(b)) return goTogether(b, a);
  bool setOnly = b == kOutput || b == kInPlace || b == kDryRun;
  if (isMode(a)) return a == kSet || !setOnly;
  return !((a == kOutput && b == kInPlace) || (a == kInPlace && b == kOutput));
}

// The options given so far, each by its name in messages (empty: not given).
constexpr int kKinds[] = {kList, kCheck, kSet, kJson, kOutput, kInPlace, kDryRun};
struct Given {
  std::string_view names[sizeof kKinds / sizeof kKinds[0]];
  std::string_view& of(int kind) {
    int slot = 0;
    while (kKinds[slot] != kind) ++slot;
    return names[slot];
  }
};
static_assert(std::is_trivially_destructible_v<Given>);

// Adds the --set value to line's edits, unless it is wrong or sets a field
// that an earlier one sets.
bool takeFieldEdit(std::string_view value, CommandLine& line, UsageProblem& problem) {
  FieldEdit edit;
  FieldEditProblem wrong = parseFieldEdit(value, edit);
  if (wrong != FieldEditProblem::none) {
    return fail(problem, value, describeFieldEditProblem(wrong, edit).view(), "--set ");
  }
  for (unsigned i = 0; i < line.editCount; ++i) {
    if (line.edits[i].index == edit.index && line.edits[i].field == edit.field) {
      Text what;
      assignText(what, fieldName(edit.field));
      appendText(what, " of entry ");
      appendDecimal(what, edit.index);
      appendText(what, " set a second time");
      return fail(problem, value, what.view(), "--set ");
    }
  }
  // Every field of every entry at most once: the array always has room.
  line.edits[line.editCount++] = edit;
  return true;
}

bool takeOutputName(std::string_view option, const char* name, CommandLine& line,
                    UsageProblem& problem) {
  std::string_view given = name;
  if (line.outputName != nullptr) return fail(problem, option, "given twice");
  if (given.empty()) return fail(problem, option, "an empty name");
  if (given == "-") {
    return fail(problem, given, "standard output cannot take the image: name a file",
                option == "-o" ? "-o " : "--output ");
  }
  line.outputName = name;
  return true;
}

// What getopt_long refused in argument: an unknown option (a short one named
// alone), a value that the option does not take, or a missing value.
bool refuse(int result, const char* argument, UsageProblem& problem) {
  std::string_view given = argument;
  bool asLetter = given.size() < 2 || given[1] != '-';
  if (result == ':') return fail(problem, optionName(optopt, asLetter), "no value after it");
  if (optopt == kInPlace || optopt == kDryRun || optopt == kHelp || optopt >= kList) {
    return fail(problem, optionName(optopt, false), "takes no value");
  }
  problem.argument = argument;
  if (optopt != 0) {
    // The letter alone, where it stands in the argument, after its "-".
    std::size_t at = given.find(static_cast<char>(optopt), 1);
    return fail(problem, {argument + at, 1}, "unknown option", "-");
  }
  std::size_t end = given.find('=');
  return fail(problem, {argument, end < given.size() ? end : given.size()}, "unknown option");
}

// Takes the option that getopt_long returned as kind, with its value.
bool takeOption(int kind, bool asLetter, CommandLine& line, Given& given, UsageProblem& problem) {
  std::string_view name = optionName(kind, asLetter);
  for (int other : kKinds) {
    std::string_view otherName = given.of(other);
    if (!otherName.empty() && !goTogether(kind, other)) {
      Text what;
      assignText(what, "not with ");
      appendText(what, otherName);
      return fail(problem, name, what.view());
    }
  }
  given.of(kind) = name;
  switch (kind) {
    case kList:
      line.mode = RunMode::list;
      return true;
    case kCheck:
      line.mode = RunMode::check;
      return true;
    case kSet:
      line.mode = RunMode::set;
      return takeFieldEdit(optarg, line, problem);
    case kJson:
      line.json = true;
      return true;
    case kOutput:
      return takeOutputName(name, optarg, line, problem);
    case kInPlace:
      line.inPlace = true;
      return true;
    default:
      line.dryRun = true;
      return true;
  }
}

// Without -o and -i every image is saved as its name with ".new" appended:
// where that is another operand, the run would write over an image before
// reading it. Only an operand that ends in ".new" can be another one's
// output, and only for those are the operands walked again.
bool outputsClearOfImages(int argc, char** argv, UsageProblem& problem) {
  constexpr std::string_view kNew = ".new";
  OperandWalk outputs = walkOperands(argc, argv);
  for (const char* output = nextOperand(outputs); output != nullptr;
       output = nextOperand(outputs)) {
    std::string_view name = output;
    if (name.size() <= kNew.size() || !name.ends_with(kNew)) continue;
    std::string_view image = name;
    image.remove_suffix(kNew.size());
    OperandWalk images = walkOperands(argc, argv);
    for (const char* operand = nextOperand(images); operand != nullptr;
         operand = nextOperand(images)) {
      if (operand != image) continue;
      Text what;
      assignText(what, "also the output name of the image ");
      appendName(what, image);
      appendText(what, ", which would be written before it is read");
      return fail(problem, name, what.view());
    }
  }
  return true;
}

// The rules that need the whole command line: a mode for the options given,
// --json with --set only for -n, and images that the mode can take.
bool checkWhole(int argc, char** argv, Given& given, const CommandLine& line,
                UsageProblem& problem) {
  if (line.mode == RunMode::dialogue) {
    if (!given.of(kJson).empty()) {
      return fail(problem, given.of(kJson), "only with --list, --check or --set -n");
    }
    for (int kind : {kOutput, kInPlace, kDryRun}) {
      if (!given.of(kind).empty()) return fail(problem, given.of(kind), "only with --set");
    }
  }
  std::string_view mode = line.mode == RunMode::list    ? "--list"
                          : line.mode == RunMode::check ? "--check"
                                                        : "--set";
  if (line.imageCount == 0) return fail(problem, mode, "no image named");
  if (!checkOperands(line, argc, argv, problem)) return false;
  if (line.mode != RunMode::set) return true;
  if (line.json && !line.dryRun) {
    return fail(problem, given.of(kJson), "with --set only together with -n");
  }
  if (line.outputName != nullptr && line.imageCount > 1) {
    OperandWalk walk = walkOperands(argc, argv);
    nextOperand(walk);
    Text what;
    assignText(what, "one image too many: ");
    appendText(what, given.of(kOutput));
    appendText(what, " names the output of one");
    return fail(problem, nextOperand(walk), what.view());
  }
  if (line.outputName == nullptr && !line.inPlace) return outputsClearOfImages(argc, argv, problem);
  return true;
}

}  // namespace

bool parseCommandLine(int argc, char** argv, CommandLine& line, UsageProblem& problem) {
  line.mode = RunMode::dialogue;
  line.json = false;
  line.inPlace = false;
  line.dryRun = false;
  line.firstImage = nullptr;
  line.imageCount = 0;
  line.outputName = nullptr;
  line.editCount = 0;
  problem.argument = nullptr;
  Given given{};
  bool anyOption = false;
  restartOptions();
  for (;;) {
    // The argument that getopt_long looks at: the one at optind, where it
    // also stays while it goes through joined letters.
    const char* argument = optind < argc ? argv[optind < 1 ? 1 : optind] : nullptr;
    int longIndex = -1;
    int result = getopt_long(argc, argv, kShortOptions, kLongOptions, &longIndex);
    if (result == -1) break;
    if (result == 1) {
      if (line.firstImage == nullptr) line.firstImage = optarg;
      ++line.imageCount;
      continue;
    }
    anyOption = true;
    if (result == '?' || result == ':') return refuse(result, argument, problem);
    if (result == kHelp) {
      line.mode = RunMode::help;
      return true;
    }
    if (result == kVersion) {
      line.mode = RunMode::version;
      return true;
    }
    if (!takeOption(result, longIndex < 0, line, given, problem)) return false;
  }
  for (int i = optind; i < argc; ++i) {
    if (line.firstImage == nullptr) line.firstImage = argv[i];
    ++line.imageCount;
  }
  if (!anyOption) return true;
  return checkWhole(argc, argv, given, line, problem);
}

OperandWalk walkOperands(int argc, char** argv) { return {argc, argv, 0, false}; }

const char* nextOperand(OperandWalk& walk) {
  while (++walk.index < walk.argc) {
    std::string_view argument = walk.argv[walk.index];
    if (walk.optionsEnded || argument.size() < 2 || argument[0] != '-') {
      return walk.argv[walk.index];
    }
    if (argument == "--") {
      walk.optionsEnded = true;
    } else if (valueFollows(argument)) {
      ++walk.index;
    }
  }
  return nullptr;
}

bool isStandardInput(std::string_view operand) { return operand == "-"; }

bool checkOperands(const CommandLine& line, int argc, char** argv, UsageProblem& problem) {
  bool named = false;
  OperandWalk walk = walkOperands(argc, argv);
  for (const char* operand = nextOperand(walk); operand != nullptr; operand = nextOperand(walk)) {
    if (!isStandardInput(operand)) continue;
    if (line.mode == RunMode::set) {
      return fail(problem, operand, "--set reads no standard input; a file called - is ./-");
    }
    if (named) return fail(problem, operand, "standard input named twice");
    named = true;
  }
  return true;
}

bool checkStandardInput(int argc, char** argv, bool inputIsTerminal, UsageProblem& problem) {
  OperandWalk walk = walkOperands(argc, argv);
  for (const char* operand = nextOperand(walk); operand != nullptr; operand = nextOperand(walk)) {
    if (isStandardInput(operand) && inputIsTerminal) {
      return fail(problem, operand, "standard input is a terminal: pipe or redirect an image");
    }
  }
  return true;
}
