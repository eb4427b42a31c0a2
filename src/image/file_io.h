// File primitives shared by the reader, the start-up and the save. Each
// records a failure in pendingFailure (through the system error's code) and
// returns; the caller runs checkIo.
#pragma once

#include <sys/types.h>

// Opens an existing file for reading and writing, never creating or
// truncating it; on a read-only file system it is opened for reading only.
// Returns the descriptor, or -1 with the failure recorded.
int openExistingFile(const char* path);

// A descriptor that the program opened never stays 0, 1 or 2: otherwise
// console text written to a closed standard output would land in the file.
// Returns fd itself when it is above 2, else a duplicate above 2 (closing fd);
// -1 with the failure recorded when no duplicate can be had.
int keepClearOfConsole(int fd);

// The same without recording a failure: -1 with errno set.
int moveAboveConsole(int fd);

// Closes fd. A close never fails: errors the system reports are ignored.
void closeFile(int fd);
