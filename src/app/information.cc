/*
 * Answers a request for the usage or the version by showing a fixed table of lines on standard
 * output and ending the process. Control passes from the mode test to one shared routine, which
 * writes, checks and finally writes out what is held, so status 0 is reached only past the last
 * check. For other modes the caller gets control back.
 */
#include "app/information.h"

#include <array>
#include <string_view>

#include "console/failure.h"
#include "console/output.h"

namespace {

// Each element is one output line without its line end. The size must follow the text: too many
// strings do not compile, but too few leave empty views, shown as blank lines at the end.
constexpr std::array<std::string_view, 25> kUsage{
    "Usage: drivetab [IMAGE]",
    "       drivetab --list [--json] IMAGE...",
    "       drivetab --check [--json] IMAGE...",
    "       drivetab --set N:FIELD=VALUE... [-i | -o NAME] [-n [--json]] IMAGE...",
    "Without an option: shows the drive types in the firmware image IMAGE (default",
    "karvo.7700), lets you rename one of the first eight and change its cylinders,",
    "rwc, wpc and heads, and saves the image as IMAGE.new. Answers are read from",
    "standard input, one a line; everything, failure reports included, goes to",
    "standard output.",
    "  --list        show each image's texts and drive types as the dialogue does,",
    "                writing nothing; --json: one JSON object a line instead",
    "  --check       show what loading each image passes over; status 1 if anything",
    "  --set N:FIELD=VALUE  set FIELD of entry N (0 to 7): name, menu, cyl (or",
    "                cylinders), rwc, wpc or heads; saves each image as IMAGE.new",
    "  -i, --in-place  with --set: save each image over itself",
    "  -o, --output NAME  with --set: save the one image as NAME",
    "  -n, --dry-run  with --set: show what would change and the output, writing",
    "                nothing; --json: one JSON object a line instead",
    "  -h, --help    show this text",
    "  --version     show the version and the licence",
    "Options and images come in any order, and a long option may be shortened; --",
    "ends the options. Only the options write to standard error: a line for each",
    "failure or warning; the status tells what failed.",
    "See \"man drivetab\" (in the source tree: man -l drivetab.1) for the whole",
    "dialogue, the options and the rules for the output name.",
};

// DRIVETAB_VERSION must be a macro for a string literal, since it is joined to the text before it
// at compile time.
constexpr std::array<std::string_view, 2> kVersion{
    "drivetab " DRIVETAB_VERSION,
    "Copyright (c) 2026 the drivetab authors; released under the MIT licence.",
};

template <std::size_t N>
[[noreturn]] void showAndEnd(const std::array<std::string_view, N>& lines) {
  for (std::string_view line : lines) {
    writeText(line);
    // Checked after each step, so a failed write ends the run with 101 at that line instead of
    // going on through the table.
    checkIo();
    endLine();
    checkIo();
  }
  // The end of the process does not test its own write-out: a text that
  // could not be shown must not end with status 0.
  writeOutConsole();
  checkIo();
  endProcess(0);
}

}  // namespace

// Neither call returns, so no else is needed. main relies on this: runOptions takes a mode other
// than set for --list or --check.
void answerInformationRequest(RunMode mode) {
  if (mode == RunMode::help) showAndEnd(kUsage);
  if (mode == RunMode::version) showAndEnd(kVersion);
}
