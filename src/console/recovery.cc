/*
 * Keeps the one recovery point and stores the end before jumping to it.
 */
#include "console/recovery.h"

RecoveryPoint recoveryPoint;

void returnToRecoveryPoint(const RecoveredEnd& end) {
  recoveryPoint.armed = false;
  recoveryPoint.end = end;
  pendingFailure = 0;
  pendingCause = {0, false};
  siglongjmp(recoveryPoint.jump, 1);
}
