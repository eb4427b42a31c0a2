/*
 * Unwinds out of exitProcess with the status, so it never returns.
 */
#include "fuzz_exit.h"

#include "console/process_exit.h"

void exitProcess(int status) { throw RunEnded{status}; }
