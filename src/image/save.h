// Saving the image under a name without ever losing the file it replaces.
// An existing regular file (or a new name) is replaced only by a complete new
// file, put under the name by a link or a rename (save_by_rename.h); any
// failure leaves no new file behind and the old one untouched. A file with
// several hard links, or a name that is not a regular file (a device, a
// FIFO), is written in place (save_in_place.h). The ending signals are held
// back while the output is put in place.
#pragma once

#include <sys/types.h>

#include "console/text.h"

// Writes the whole image under name (1 to 255 bytes, used as given); a new
// file asks for newFileMode, less the umask. Returns only when the image has
// been written and closed; every failure ends the process with its report.
void saveImage(const Text& name, mode_t newFileMode);
