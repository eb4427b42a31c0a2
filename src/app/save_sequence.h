// The end of a run: the edit menu, then the save under the output name and
// the normal end with status 0.
#pragma once

#include "app/image_source.h"

// Runs the menu and saves the image loaded from source; does not return.
[[noreturn]] void runEditAndSave(const ImageSource& source);
