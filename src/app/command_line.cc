#include "app/command_line.h"

#include <string_view>

namespace {

bool fail(UsageProblem& problem, std::string_view subject, std::string_view what,
          std::string_view lead = {}) {
  problem.lead = lead;
  problem.subject = subject;
  assignText(problem.what, what);
  return false;
}

bool isOption(std::string_view argument) { return argument.size() > 1 && argument[0] == '-'; }

std::string_view modeOption(RunMode mode) {
  switch (mode) {
    case RunMode::list:
      return "--list";
    case RunMode::check:
      return "--check";
    default:
      return "--set";
  }
}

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

// Whether argument is an option of the options, and whether it goes with
// the mode.
bool isKnownOption(std::string_view argument) {
  return argument == "--list" || argument == "--check" || argument == "--set" ||
         argument == "--json" || argument == "-o" || argument == "--output";
}

bool goesWith(std::string_view argument, RunMode mode) {
  if (mode == RunMode::set)
    return argument == "--set" || argument == "-o" || argument == "--output";
  return argument == "--json";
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

// The options after the first argument, up to the first operand.
bool takeOptions(int argc, char** argv, CommandLine& line, UsageProblem& problem) {
  int i = line.mode == RunMode::set ? 1 : 2;  // the first --set's value comes first
  for (; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--") {
      ++i;
      break;
    }
    if (!isOption(argument)) break;
    if (argument == "--help" || argument == "-h" || argument == "--version") {
      return fail(problem, argument, "an option only as the first argument");
    }
    if (!isKnownOption(argument)) return fail(problem, argument, "not an option");
    if (!goesWith(argument, line.mode)) {
      Text what;
      assignText(what, "not with ");
      appendText(what, modeOption(line.mode));
      return fail(problem, argument, what.view());
    }
    if (argument == "--json") {
      line.json = true;
      continue;
    }
    if (i + 1 >= argc) return fail(problem, argument, "no value after it");
    const char* value = argv[++i];
    bool taken = argument == "--set" ? takeFieldEdit(value, line, problem)
                                     : takeOutputName(argument, value, line, problem);
    if (!taken) return false;
  }
  line.firstImage = i;
  line.imageCount = argc - i;
  return true;
}

}  // namespace

bool parseCommandLine(int argc, char** argv, CommandLine& line, UsageProblem& problem) {
  line.mode = RunMode::dialogue;
  line.json = false;
  line.firstImage = argc;
  line.imageCount = 0;
  line.outputName = nullptr;
  line.editCount = 0;
  std::string_view first = argc > 1 && argv[1] != nullptr ? argv[1] : "";
  if (first == "--list") {
    line.mode = RunMode::list;
  } else if (first == "--check") {
    line.mode = RunMode::check;
  } else if (first == "--set") {
    line.mode = RunMode::set;
  } else {
    return true;
  }
  if (!takeOptions(argc, argv, line, problem)) return false;
  if (line.imageCount == 0) return fail(problem, first, "no image named");
  if (!checkOperands(line, argv, problem)) return false;
  if (line.mode == RunMode::set && line.imageCount > 1) {
    return fail(problem, argv[line.firstImage + 1], "one image too many: --set takes one");
  }
  return true;
}

bool isStandardInput(std::string_view operand) { return operand == "-"; }

bool checkOperands(const CommandLine& line, char** argv, UsageProblem& problem) {
  bool named = false;
  for (int i = line.firstImage; i < line.firstImage + line.imageCount; ++i) {
    if (!isStandardInput(argv[i])) continue;
    if (line.mode == RunMode::set) {
      return fail(problem, argv[i], "--set reads no standard input; a file called - is ./-");
    }
    if (named) return fail(problem, argv[i], "standard input named twice");
    named = true;
  }
  return true;
}

bool checkStandardInput(const CommandLine& line, char** argv, bool inputIsTerminal,
                        UsageProblem& problem) {
  for (int i = line.firstImage; i < line.firstImage + line.imageCount; ++i) {
    if (isStandardInput(argv[i]) && inputIsTerminal) {
      return fail(problem, argv[i], "standard input is a terminal: pipe or redirect an image");
    }
  }
  return true;
}
