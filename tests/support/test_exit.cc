/*
 * Throws the exit status as an exception, which runCaptured records.
 */
#include "support/test_exit.h"

#include "console/process_exit.h"

void exitProcess(int status) { throw ProcessEnded{status}; }
