#include "console/recovery.h"

#include <setjmp.h>

namespace {

// The one point: where the jump goes, and where the end goes (null while no
// point is armed).
struct RecoveryPoint {
  sigjmp_buf jump;
  RecoveredEnd* end;
};
static_assert(std::is_trivially_destructible_v<RecoveryPoint>);

RecoveryPoint point;

}  // namespace

bool runRecoverable(void (*work)(void*), void* context, RecoveredEnd& end) {
  // 1: the mask is saved here and put back by the jump.
  if (sigsetjmp(point.jump, 1) != 0) return false;
  point.end = &end;
  work(context);
  point.end = nullptr;
  return true;
}

void returnToRecoveryPoint(const RecoveredEnd& end) {
  if (point.end == nullptr) return;
  *point.end = end;
  point.end = nullptr;
  pendingFailure = 0;
  pendingCause = {0, false};
  siglongjmp(point.jump, 1);
}

void resetRecoveryPoint() { point.end = nullptr; }
