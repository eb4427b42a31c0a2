// For unit tests: runs a piece of the program with standard output (and,
// where given, standard input) redirected, and gives back what it wrote and
// how it ended. The program's process-wide state is reset before each run.
#pragma once

#include <functional>
#include <string>

#include "image/reader.h"

struct Captured {
  std::string output;
  int status;          // the exit status when the code ended the process, else -1
  std::string errors;  // what reached standard error
};

// Resets the program's whole state (resetProgramState), then runs body with
// input on standard input and captures standard output and standard error.
Captured runCaptured(const std::function<void()>& body, const std::string& input = "");

// For a body that must return: runs it as runCaptured does and fails the
// test, at the caller's file and line, with the status and what the body
// wrote, when the body ended the process instead, so that assertions of the
// body that the end skipped cannot pass unseen.
Captured runReturning(const std::function<void()>& body, const std::string& input = "",
                      const char* file = __builtin_FILE(), int line = __builtin_LINE());

// Writes bytes to a new temporary file and returns its path.
std::string writeTempFile(const std::string& bytes);

// Opens, loads and closes the image file at path as the program does, in the
// program state as it stands.
void loadImageFile(const std::string& path, LoadMessages messages = LoadMessages::shown);

// Loads bytes as the image file, as the program does (open, load, close),
// under runCaptured; the ImageFile keeps what the load left in it.
Captured loadCaptured(const std::string& bytes, LoadMessages messages = LoadMessages::shown);

// The same, with every S2 record read one character at a time.
Captured loadCapturedExactly(const std::string& bytes);

// Loads bytes as a look does from a pipe, under runCaptured: read to the end
// of the pipe, into which another process writes them in pieces of piece
// bytes, with the trailer counted, not kept.
Captured loadCapturedThroughPipe(const std::string& bytes,
                                 LoadMessages messages = LoadMessages::shown,
                                 std::size_t piece = 1000);
