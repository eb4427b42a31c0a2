// The command line taken apart. A first argument of --list, --check or --set
// chooses an option of its own; any other first argument is the dialogue's
// image name, whatever it looks like (./--list opens a file called --list),
// and the dialogue ignores every argument after it. The options follow the
// conventions of command-line tools: options first, then operands, the first
// operand or "--" ending the options. Everything that can be wrong with the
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

enum class RunMode : std::uint8_t { dialogue, list, check, set };

// One --set for each field of each entry that can be edited at most.
constexpr unsigned kMaxFieldEdits = DriveTable::edited * kEditedFieldCount;

struct CommandLine {
  RunMode mode;
  bool json;               // --json, with --list or --check
  int firstImage;          // the first image operand's index in argv
  int imageCount;          // the operands; for the dialogue 0
  const char* outputName;  // -o or --output with --set; null for the image's own output name
  FieldEdit edits[kMaxFieldEdits];  // in the order given, no field twice
  unsigned editCount;
};
static_assert(std::is_trivially_destructible_v<CommandLine>);

// A usage error: what the message names (the argument at fault, or the option
// that misses something), after the option it came with where that is named
// too ("--set "), and what is wrong with it. The subject is never cut: lead
// and subject live as long as the run (literals, or arguments in argv).
struct UsageProblem {
  std::string_view lead;
  std::string_view subject;
  Text what;
};
static_assert(std::is_trivially_destructible_v<UsageProblem>);

// Takes argv apart into line; false, with problem telling why, for a usage
// error.
bool parseCommandLine(int argc, char** argv, CommandLine& line, UsageProblem& problem);

// Whether an image operand names standard input: "-", after "--" too, as
// for cat. A file called "-" is named "./-".
bool isStandardInput(std::string_view operand);

// The rules for standard input among the image operands of a parsed line:
// --list and --check read it once at most; --set reads none. False, with
// problem telling why, where line breaks them.
bool checkOperands(const CommandLine& line, char** argv, UsageProblem& problem);

// Whether line may read standard input as it stands: not where it is a
// terminal (inputIsTerminal), since no one types an image. False, with
// problem telling why.
bool checkStandardInput(const CommandLine& line, char** argv, bool inputIsTerminal,
                        UsageProblem& problem);
