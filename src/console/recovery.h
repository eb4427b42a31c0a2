// A recovery point: a place to which the end of the process returns instead
// of ending the process, so that a run can handle one piece of work after
// another (the options, image after image) and a failure ends only the piece
// at hand. While it is armed, fatalError, checkIo's failures and endProcess
// write no report and leave the held output as it stands: they disarm the
// point and jump back to it with the exit status they would have ended with
// and what caused it.
//
// The point is set in the frame that stays active for the whole piece of
// work, which no helper can do for its caller:
//
//   if (sigsetjmp(recoveryPoint.jump, 0) == 0) {
//     recoveryPoint.armed = true;
//     ...the work...
//     recoveryPoint.armed = false;
//   } else {
//     ...recoveryPoint.end says how the work ended...
//   }
//
// A local variable of that frame that the work changes is volatile, or it is
// undefined after the jump. The jump leaves frames without running anything
// of them, which is sound only because the program's code holds nothing that
// needs to be undone (no destructors, no locks): whatever the work opened or
// obtained, the frame that set the point closes and frees. The signal mask is
// not saved (the 0 of sigsetjmp): the save lets its held signals through
// before it reports a failure.
#pragma once

#include <setjmp.h>

#include <cstdint>

#include "console/failure.h"

// How a piece of work under the recovery point ended.
struct RecoveredEnd {
  int status;          // the exit status the end would have given the process
  std::uint16_t code;  // the failure code, or 0 for an end through endProcess
  FailureCause cause;  // what lay behind the failure (failure.h)
};

struct RecoveryPoint {
  sigjmp_buf jump;
  bool armed;
  RecoveredEnd end;  // set before the jump
};

extern RecoveryPoint recoveryPoint;

// Disarms the point, clears the pending failure, keeps end and jumps back.
// Only for the ends of the process (failure.cc).
[[noreturn]] void returnToRecoveryPoint(const RecoveredEnd& end);
