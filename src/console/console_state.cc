#include "console/console_state.h"

#include "console/failure.h"
#include "console/input.h"
#include "console/output.h"

void resetConsoleState() {
  resetConsoleOutput();
  resetConsoleInput();
  pendingFailure = 0;
}
