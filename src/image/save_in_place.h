// The saves that write into the output file itself: a regular file with more
// than one hard link (so that its links stay one file), and a FIFO or a
// device. Such a file can be left cut short when the save fails part-way.
#pragma once

#include <sys/stat.h>

#include "image/pieces.h"
#include "image/save_steps.h"

// Writes the image into the regular file at path, whose status (links
// followed) the save looked at: looked. Waits while another run writes it.
// kLookAgain, with nothing written, when the name no longer holds that file
// by then (another program removed or replaced it). Otherwise returns only
// when the image has been written, flushed and the file closed.
SaveEnd saveInPlace(const char* path, const struct stat& looked, const ImagePieces& pieces);

// Writes the image to the FIFO or device at path. Returns only when the
// image has been written and the file closed.
void writeToDevice(const char* path, const ImagePieces& pieces);
