// The dialogue, the run without an option: the start settles the image name
// from the command line, announces it, loads the image and shows its date and
// version under a rule line; the end runs the edit menu, then saves under the
// output name and ends with status 0.
#pragma once

#include <sys/stat.h>

#include <type_traits>

#include "console/text.h"

// What the start of a run hands its end: the name the image was loaded from,
// the loaded file's permission bits and its status. The image itself is the
// one ImageFile.
struct ImageSource {
  // The name the image was loaded from (1 to 255 bytes); the save turns it
  // into the output name.
  Text name;
  // The loaded file's permission bits (no set-id bits): a new output file
  // gets them, less the umask.
  unsigned permissions = 0;
  // The loaded file's status as the load found it: the save tells by it
  // whether its output name leads to that very file.
  struct stat file = {};
};
static_assert(std::is_trivially_destructible_v<ImageSource>);

// Announces, opens, loads and closes the image that the command line's first
// operand names (null: none) and shows its texts; returns the name it was
// loaded from and its permission bits.
ImageSource runStartup(const char* operand);

// Runs the menu and saves the image loaded from source; does not return.
[[noreturn]] void runEditAndSave(const ImageSource& source);
