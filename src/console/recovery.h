// A recovery point: a place to which the end of the process returns instead
// of ending the process, so that a run can handle one piece of work after
// another (the options, image after image) and a failure ends only the piece
// at hand. While work runs under runRecoverable, fatalError, checkIo's
// failures and endProcess write no report and leave the held output as it
// stands: they disarm the point and jump back to it with the exit status they
// would have ended with and what caused it.
//
// runRecoverable is the one place that sets a point. The jump leaves the
// frames of the work without running anything of them, which is sound only
// because nothing of the program needs to be undone: no class type under src/
// has a destructor (each says so with a static_assert, and the tree check
// refuses the library types that have one), and whatever the work opened or
// obtained, the caller closes and frees afterwards from what the work left in
// its context. The caller's state lives in that context, in the caller's own
// frame, which does not call sigsetjmp itself: it sees runRecoverable return,
// either way, and needs no volatile.
//
// The signal mask is saved with the point and restored by the jump, so that
// no failure, whatever the path it took, leaves the save's held signals
// blocked for the rest of the run.
//
// Points do not nest: there is one jump buffer, and work must not call
// runRecoverable.
#pragma once

#include <cstdint>
#include <type_traits>

#include "console/failure.h"

// How a piece of work under the recovery point ended.
struct RecoveredEnd {
  int status;          // the exit status the end would have given the process
  std::uint16_t code;  // the failure code, or 0 for an end through endProcess
  FailureCause cause;  // what lay behind the failure (failure.h)
};
static_assert(std::is_trivially_destructible_v<RecoveredEnd>);

// Runs work(context) under the recovery point, armed for exactly that call.
// Returns true when work returned; false when an end of the process came back
// to the point, and end then says how it ended (end is left as it was
// otherwise). It changes none of its own locals after setting the point, so
// that all of them are still what they were when the jump comes back.
[[gnu::noinline]] bool runRecoverable(void (*work)(void*), void* context, RecoveredEnd& end);

// For the ends of the process (failure.cc): while a point is armed, disarms
// it, clears the pending failure, hands end to runRecoverable's caller and
// jumps back to the point; otherwise returns.
void returnToRecoveryPoint(const RecoveredEnd& end);

// For harnesses whose piece of work left by an exception: no point is armed.
void resetRecoveryPoint();
