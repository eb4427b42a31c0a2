#include "console/console_state.h"

#include "console/failure.h"
#include "console/input.h"
#include "console/output.h"
#include "console/recovery.h"

void resetConsoleState() {
  resetConsoleOutput();
  resetConsoleInput();
  pendingFailure = 0;
  pendingCause = {0, false};
  resetRecoveryPoint();
}
