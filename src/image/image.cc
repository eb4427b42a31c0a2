#include "image/image.h"

#include <cstdlib>
#include <cstring>

ImageFile imageFile;

void resetImageFile() {
  std::free(imageFile.Trailer.bytes);
  std::memset(&imageFile, 0, sizeof imageFile);
}
