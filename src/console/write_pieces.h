// Writing byte ranges to a descriptor whole. The system may move fewer bytes
// than a write request asks for (a pipe whose reader is slow, a request larger
// than Linux moves at once); the writing then goes on with the rest, so only a
// request that fails or moves nothing at all ends it. Used by every write the
// program makes: the saved image and the console output.
#pragma once

#include <sys/uio.h>

// Writes every byte of pieces[0] to pieces[count - 1] to fd, in order, with as
// few requests as the system allows: each takes at most IOV_MAX pieces, and a
// single piece goes in a plain write. A request interrupted by a signal is made
// again, one that would block waits until fd is ready, and one that moves only
// part of what it was given goes on with the rest. A refused request records
// its system error's failure code, and one that moves nothing records 101.
// Does nothing while a failure is pending. The pieces are used up on the way:
// their starts and lengths change.
void writePieces(int fd, iovec* pieces, int count);
