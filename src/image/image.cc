#include "image/image.h"

ImageFile imageFile;
