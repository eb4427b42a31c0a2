// For fuzz_run: the scratch directory that every run of an input saves into,
// made once per process and emptied after each run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

using Files = std::map<std::string, std::string>;

// Makes the scratch directory (on /dev/shm where there is one), to be
// removed when the process ends.
void makeScratch();

// Enters the scratch directory, and leaves it for where the process started.
void enterScratch();
void leaveScratch();

// Every file in the current directory, name to bytes, dot files included.
Files listFiles();

// Removes the files of the current directory.
void emptyDirectory(const Files& files);

// Writes bytes as the file name in the current directory.
void writeImage(const char* name, const std::uint8_t* bytes, std::size_t size);
