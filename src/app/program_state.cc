/*
 * Resets the image layer's state, then the console layer's.
 */
#include "app/program_state.h"

#include "console/console_state.h"
#include "image/image_state.h"

void resetProgramState() {
  resetImageState();
  resetConsoleState();
}
