// The command line taken apart, as command-line tools take theirs: options and
// operands in any order, "--" ending the options, long options by any prefix
// and with their value after "=" or as the next argument, short ones joined
// to their value or not. The first of --help, --version and a usage error
// decides. A command line without any option before "--" is the dialogue's,
// its image the first operand. Everything that can be wrong with the
// arguments is found here, before anything is opened.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "console/text.h"
#include "drives/field_edit.h"
#include "drives/tables.h"

// The status of a usage error (sysexits' EX_USAGE; 2 means ENOENT here).
constexpr int kUsageError = 64;

enum class RunMode : std::uint8_t { dialogue, list, check, set, help, version };

// One --set for each field of each entry that can be edited at most.
constexpr unsigned kMaxFieldEdits = DriveTable::edited * kEditedFieldCount;

struct CommandLine {
  RunMode mode;
  bool json;               // --json, with --list, --check or --set -n
  bool inPlace;            // -i or --in-place, with --set
  bool dryRun;             // -n or --dry-run, with --set
  const char* firstImage;  // the first operand, null when there is none
  int imageCount;          // the operands, in argv's order (nextOperand)
  const char* outputName;  // -o or --output with --set; null for the image's own output name
  FieldEdit edits[kMaxFieldEdits];  // in the order given, no field twice
  unsigned editCount;
};
static_assert(std::is_trivially_destructible_v<CommandLine>);

// A usage error: what the message names (the argument at fault, or the option
// that misses something), after the option it came with where that is named
// too ("--set "), and what is wrong with it. The subject is never cut: lead
// and subject live as long as the run (literals, or arguments in argv). For
// an unknown option, argument is the whole argument in argv that holds it,
// which may also be a file's name; null otherwise.
struct UsageProblem {
  std::string_view lead;
  std::string_view subject;
  Text what;
  const char* argument;
};
static_assert(std::is_trivially_destructible_v<UsageProblem>);

// Takes argv apart into line; false, with problem telling why, for a usage
// error. line.mode is help or version when that request came first.
bool parseCommandLine(int argc, char** argv, CommandLine& line, UsageProblem& problem);

// The operands of a command line that parseCommandLine took without a usage
// error, one after another in their order, found again by the rules that the
// parse followed (argv is never reordered).
struct OperandWalk {
  int argc;
  char** argv;
  int index;          // the argument last looked at
  bool optionsEnded;  // past "--"
};
static_assert(std::is_trivially_destructible_v<OperandWalk>);

OperandWalk walkOperands(int argc, char** argv);

// The next operand, or null after the last.
const char* nextOperand(OperandWalk& walk);

// Whether an image operand names standard input: "-", after "--" too, as
// for cat. A file called "-" is named "./-".
bool isStandardInput(std::string_view operand);

// The rules for standard input among the image operands of a parsed line,
// taken from argc and argv: --list and --check read it once at most; --set
// reads none. False, with problem telling why, where line breaks them.
bool checkOperands(const CommandLine& line, int argc, char** argv, UsageProblem& problem);

// Whether line may read standard input as it stands: not where it is a
// terminal (inputIsTerminal), since no one types an image. False, with
// problem telling why.
bool checkStandardInput(int argc, char** argv, bool inputIsTerminal, UsageProblem& problem);
