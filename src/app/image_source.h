// What the start of a run hands its end: the name the image was loaded from
// and the loaded file's permission bits. The image itself is the one
// ImageFile.
#pragma once

#include <type_traits>

#include "console/text.h"

struct ImageSource {
  // The name the image was loaded from (1 to 255 bytes); the save turns it
  // into the output name.
  Text name;
  // The loaded file's permission bits (no set-id bits): a new output file
  // gets them, less the umask.
  unsigned permissions = 0;
};
static_assert(std::is_trivially_destructible_v<ImageSource>);
