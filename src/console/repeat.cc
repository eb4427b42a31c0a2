#include "console/repeat.h"

#include <poll.h>

#include <cerrno>

bool repeatRequest(int fd, short events) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN) return false;
  pollfd wait = {fd, events, 0};
  int ready;
  do {
    ready = poll(&wait, 1, -1);
  } while (ready < 0 && errno == EINTR);
  // A hang-up or an error on the descriptor is the repeated request's to report.
  return ready >= 0;
}
