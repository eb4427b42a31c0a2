// drivetab-sample-image: writing the finished file, without ever replacing a
// file that may be someone's real image.
#pragma once

#include <string>

// Writes bytes to the file called name, or to standard output for "-". An
// existing file is replaced only when it is a sample this program made, or
// when force is set. Reports a failure on standard error and exits with 1.
void writeOutput(const std::string& name, const std::string& bytes, bool force);
