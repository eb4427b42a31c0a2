// Saving the image under a name without ever losing the file it replaces.
// An existing regular file (or a new name) is replaced only by a complete new
// file, put under the name by a link or a rename (save_by_rename.h); any
// failure leaves no new file behind and the old one untouched. A file with
// several hard links, or a name that is not a regular file (a device, a
// FIFO), is written in place (save_in_place.h). The ending signals are held
// back while the output is put in place. Where another program changes the
// name before the save has put its file under it, the save looks at the name
// again and chooses again.
#pragma once

#include <sys/types.h>

#include <span>

#include "console/text.h"
#include "image/pieces.h"

// Writes the whole image under name (1 to 255 bytes, used as given); a new
// file asks for newFileMode, less the umask. changed: the DataStore bytes
// that edits may have changed since the load; every S2 record outside them
// whose text re-encodes to itself is written as it was read. Returns only
// when the image has been written and closed; every failure ends the process
// with its report, as does a name that another program changes at every look
// (EAGAIN).
void saveImage(const Text& name, mode_t newFileMode, std::span<const ByteRange> changed);
