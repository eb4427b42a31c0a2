// The save that writes into the output file itself: a regular file with more
// than one hard link (so that its links stay one file), a FIFO or a device.
// Such a file can be left cut short when the save fails part-way.
#pragma once

#include <sys/stat.h>

// Writes the image into the file at path, whose status (links followed) is
// status; a file that is gone meanwhile is made anew, asking for newFileMode
// less the umask. Returns only when the image has been written and the file
// closed.
void saveInPlace(const char* path, const struct stat& status, mode_t newFileMode);
