// The image layer's process-wide state (the ImageFile with its trailer, the
// reader and the held signals) put back as the process starts with it, for
// harnesses that load and save many times in one process.
#pragma once

// Frees the trailer and clears the ImageFile, forgets the reader's buffer and
// its choice of path, and lets held signals through.
void resetImageState();
