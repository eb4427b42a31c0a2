// For fuzz_run: the options run on the fuzzed image in the scratch directory,
// each from a fresh program state, with what a script relies on checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// --list --json NAME NAME: two lines, each one valid JSON object of pure
// ASCII about the image, the same twice (nothing of the first load leaks into
// the second), with an "error" member and one message each on standard error
// exactly when the status is a failure's; no file written.
void checkListJson(const std::string& name, const std::string& image);

// --list and --list --json of the largest image a load takes, then of the
// fuzzed one: the same status, messages and lines for the fuzzed image as
// when it is listed alone (nothing of the larger image's data store stays
// behind in the smaller one's); no file written.
void checkAfterLargest(const std::string& name, const std::string& image);

// --set with edits of three fields and -o: a documented status; a success
// prints the output's name and saves exactly what the reference encoder gives
// for the image as the edits left it, which loads again; any other end
// leaves the directory as it was, with its message last on standard error.
void checkSet(const std::string& name, const std::string& image);

// A command line of up to 16 arguments, each chosen by one of bytes from a
// table of options, their prefixes and joined forms, values and operands:
// what the parser accepts, the mode, the flags and the operands in order
// must be what an independent reading of the table of modes and options
// gives; argv is never reordered.
void checkCommandLine(const std::uint8_t* bytes, std::size_t count);
