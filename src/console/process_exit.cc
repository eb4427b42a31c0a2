#include "console/process_exit.h"

#include <unistd.h>

// _exit: no atexit handlers and no stdio flushing; the program holds its own
// output buffer and has already written it out.
void exitProcess(int status) { _exit(status); }
