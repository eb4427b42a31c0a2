// The signals that end the process at a user's or the system's request
// (SIGINT, SIGTERM, SIGHUP and SIGQUIT), held back while a save puts its
// output in place: arriving then, a signal cannot leave a temporary file or
// half a file behind, and it ends the process as soon as they are let through
// again. The program installs no handler: a handler that removed the file
// could not keep an output written in place whole.
#pragma once

// Holds the four signals back, on top of those the process already blocks.
void holdSignals();

// Lets them through again (restoring the mask holdSignals found); a signal
// that came meanwhile then ends the process. Does nothing unless held.
void releaseSignals();

// For harnesses whose run ended while the signals were held (a failure part
// of the way through a save): lets them through and forgets that they were
// held, as the process starts.
void resetHeldSignals();
