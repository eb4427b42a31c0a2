// When a system request that has just failed is made again. An interrupted
// request is repeated at once; one that would block waits in poll until its
// descriptor is ready, so that a non-blocking descriptor handed over by a
// parent costs no processor time while the program waits.
#pragma once

#include <cerrno>

// Whether the request on fd that has just failed with errno is to be made
// again: true after EINTR, and after EAGAIN once fd is ready for events
// (POLLIN or POLLOUT). Otherwise false, errno telling the failure: the
// request's own, or the wait's when poll itself fails.
bool repeatRequest(int fd, short events);

// Makes the system request request(args...) again while it fails with EINTR,
// and gives its result.
template <typename Result, typename... Params, typename... Args>
Result uninterrupted(Result (*request)(Params...), Args... args) {
  Result result;
  do {
    result = request(args...);
  } while (result < 0 && errno == EINTR);
  return result;
}
