#include "image/image.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

ImageFile imageFile;

void resetImageFile() {
  std::free(imageFile.Trailer.bytes);
  // The loaded text's 140 KiB of bytes are not cleared: nothing of them
  // counts once it is reset, and the next load overwrites what it uses.
  static_assert(offsetof(ImageFile, loadedText) + sizeof(LoadedText) == sizeof(ImageFile));
  std::memset(&imageFile, 0, offsetof(ImageFile, loadedText));
  resetLoadedText(imageFile.loadedText);
}
