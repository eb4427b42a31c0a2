/*
 * Blocks the ending signals with sigprocmask and restores the saved mask later.
 */
#include "image/held_signals.h"

#include <signal.h>

namespace {

sigset_t previousMask;
bool held = false;

}  // namespace

// Calls must not nest: a second hold would save the mask that already blocks the four.
void holdSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  sigaddset(&ending, SIGQUIT);
  // previousMask means something only after a call that succeeded.
  held = sigprocmask(SIG_BLOCK, &ending, &previousMask) == 0;
}

void releaseSignals() {
  if (!held) return;
  held = false;
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

void resetHeldSignals() { releaseSignals(); }
