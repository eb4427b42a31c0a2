// What the start of a run hands its end: the name the image was loaded from,
// the loaded file's permission bits and its status. The image itself is the
// one ImageFile.
#pragma once

#include <sys/stat.h>

#include "console/text.h"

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
