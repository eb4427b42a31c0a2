// Saving the image under a name without ever losing the file it replaces.
// An existing regular file (or a new name) is replaced only by a complete new
// file: the image goes to a temporary file beside it, which is flushed to
// stable storage and renamed over the name; any failure removes the temporary
// file and leaves the old one untouched. A file with several hard links, or a
// name that is not a regular file (a device, a FIFO), is written in place.
#pragma once

#include "console/text.h"

// Writes the whole image under name (1 to 255 bytes, used as given). Returns
// only when the image has been written and closed; every failure ends the
// process with its report.
void saveImage(const Text& name);
