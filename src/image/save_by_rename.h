// The save that never loses the file it replaces: the image goes to a new
// file without a name in the output's directory (or, where the file system
// offers none or refuses to give it a name, to a temporary file
// ".drivetabXXXXXX" beside it), which takes the old file's owner and bits, is
// flushed to stable storage and only then put under the name: by a link for a
// new name, by a rename over an existing one. Any failure leaves no new file
// behind and the old one untouched.
#pragma once

#include <sys/stat.h>

#include "image/pieces.h"
#include "image/save_steps.h"

// Replaces (or creates) the regular file target by a complete new one holding
// the image. existing holds the replaced file's status, or is nullptr for a
// new file, which asks for newFileMode less the umask. A new name that
// another program takes meanwhile is replaced only when it holds a single
// regular file; for anything else (a symbolic link, a file with several
// links) the save gives up its new file and ends kLookAgain. Otherwise returns
// only when the new file is in place.
SaveEnd saveByRename(const char* target, const struct stat* existing, mode_t newFileMode,
                     const ImagePieces& pieces);
