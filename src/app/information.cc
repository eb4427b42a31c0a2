#include "app/information.h"

#include <array>
#include <string_view>

#include "console/failure.h"
#include "console/output.h"

namespace {

constexpr std::array<std::string_view, 21> kUsage{
    "Usage: drivetab [IMAGE]",
    "       drivetab --list [--json] IMAGE...",
    "       drivetab --check [--json] IMAGE...",
    "       drivetab --set N:FIELD=VALUE [--set N:FIELD=VALUE]... [-o NAME] IMAGE",
    "Without an option: shows the drive types in the firmware image IMAGE (default",
    "karvo.7700), lets you rename one of the first eight and change its cylinders,",
    "rwc, wpc and heads, and saves the image as IMAGE.new. Answers are read from",
    "standard input, one a line; everything, failure reports included, goes to",
    "standard output.",
    "  --list        show each image's texts and drive types as the dialogue does,",
    "                writing nothing; --json: one JSON object a line instead",
    "  --check       show what loading each image passes over; status 1 if anything",
    "  --set N:FIELD=VALUE  set FIELD of entry N (0 to 7): name, menu, cyl, rwc, wpc",
    "                or heads; the image is saved as the dialogue saves it",
    "  -o, --output NAME  save the image set with --set as NAME",
    "  -h, --help    show this text",
    "  --version     show the version and the licence",
    "Options come before the images. Only the options write to standard error: a",
    "line for each failure or warning; the status tells what failed.",
    "See \"man drivetab\" (in the source tree: man -l drivetab.1) for the whole",
    "dialogue, the options and the rules for the output name.",
};

constexpr std::array<std::string_view, 2> kVersion{
    "drivetab " DRIVETAB_VERSION,
    "Copyright (c) 2026 the drivetab authors; released under the MIT licence.",
};

template <std::size_t N>
[[noreturn]] void showAndEnd(const std::array<std::string_view, N>& lines) {
  for (std::string_view line : lines) {
    writeText(line);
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

void answerInformationRequest(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return;
  std::string_view first = argv[1];
  if (first == "--help" || first == "-h") showAndEnd(kUsage);
  if (first == "--version") showAndEnd(kVersion);
}
