// Shared by the fuzz targets: puts the program back into its start state
// between inputs, hands it files in memory, collects what it showed and left,
// and checks what a user relies on. A broken expectation aborts, which
// libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Between inputs the targets put the program back with resetProgramState
// (app/program_state.h).

// A new file in memory holding bytes, positioned at its first byte.
int memoryFile(const void* bytes, std::size_t size);

// Sets up what the harness keeps for the whole process; called once from
// LLVMFuzzerInitialize, before any input.
void prepareHarness();

// Standard output and standard error go to files in memory, emptied for every
// run; endCapture gives the originals back and returns what was written to
// standard output, capturedErrors what was written to standard error.
void beginCapture();
std::string endCapture();
std::string capturedErrors();

// Standard input reads bytes from a file in memory until endInput gives the
// original back.
void beginInput(const void* bytes, std::size_t size);
void endInput();

// Descriptors the program leaves open when a run ends part-way (the process
// end would have closed them) are closed after each input.
struct OpenDescriptors {
  static constexpr int kLimit = 1024;
  bool open[kLimit];
};
void listOpenDescriptors(OpenDescriptors& list);
void closeDescriptorsOpenedSince(const OpenDescriptors& before);

// Prints why and the output tail to standard error, then aborts.
[[noreturn]] void fail(const char* why, std::string_view output = {});

// text is exactly one failure report for code ("Runtime error N at $..." to
// its empty line).
bool isReport(std::string_view text, int code);

// output ends with a failure report for code.
bool endsWithReport(std::string_view output, int code);

// What follows the lines that loadImage writes on its way ("WARNING: Checksum
// Error", "Unknown Record S" and the type) at the start of output.
std::string_view afterLoadMessages(std::string_view output);

// The image as the reference encoder gives it (every record formatted
// afresh), with the trailer. False when the encoder refuses the image.
bool formatLoadedImage(std::string& out);

// Loads bytes as the only image of a fresh program state. Returns the exit
// status, or -1 when the load returned; output gets what the load showed.
int loadFresh(std::string_view bytes, std::string& output);

// The same, with every S2 record read one character at a time.
int loadFreshExactly(std::string_view bytes, std::string& output);

// The same through a pipe, read to its end as a look reads standard input,
// with the trailer counted, not kept: false when the bytes do not fit the
// pipe (nothing is loaded then), else status as loadFresh gives it.
bool loadFreshThroughPipe(std::string_view bytes, int& status, std::string& output);

// A saved image must load again without a message and be written back byte
// for byte, by the reference encoder and as the pieces of a save.
void checkReproduces(std::string_view saved);
