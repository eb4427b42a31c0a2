/*
 * Resets image and reader before releasing signals, which may end the process.
 */
#include "image/image_state.h"

#include "image/held_signals.h"
#include "image/image.h"
#include "image/reader.h"

void resetImageState() {
  resetImageFile();
  resetImageReader();
  resetHeldSignals();
}
