// The console layer's process-wide state (the output and input buffers, the
// terminal decision and the pending failure) put back as the process starts
// with it, for harnesses that run the program's pieces many times in one
// process.
#pragma once

// Forgets held output and buffered input, asks again whether standard output
// is a terminal, clears the pending failure and disarms the recovery point.
void resetConsoleState();
