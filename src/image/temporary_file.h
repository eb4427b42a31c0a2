// The files a save writes before the output name holds them: a file without
// a name (O_TMPFILE), which nothing can leave behind, linked in only when it
// is complete; or, where the file system or the system offers none, a new
// temporary file ".drivetabXXXXXX" beside the output. Each helper reports
// through errno; the save records and reports the failures.
#pragma once

#include <limits.h>
#include <sys/types.h>

// Room for a directory of up to PATH_MAX bytes and "/.drivetabXXXXXX".
constexpr unsigned kTemporaryPathSize = PATH_MAX + 32;

// Opens a new file without a name in directory, asking for mode (less the
// umask). Returns its descriptor, or -1 with errno set.
int openUnnamedFile(const char* directory, mode_t mode);

// Gives the file without a name that fd holds the name path; linking never
// replaces a name (EEXIST). Returns false with errno set when refused.
bool linkUnnamedFile(int fd, const char* path);

// Links the file without a name that fd holds under a new temporary name in
// directory, written to tempPath. Returns false with errno set when refused.
bool linkUnderTemporaryName(int fd, const char* directory, char* tempPath);

// Creates a new, empty temporary file in directory, asking for mode (less the
// umask); its name goes to tempPath. Returns its descriptor, or -1 with errno
// set.
int createTemporary(const char* directory, mode_t mode, char* tempPath);
