// The steps that every way of saving shares: writing the image's pieces to
// the output's descriptor, giving up after a failed step, the directory that
// a path's file lies in, and how a way of saving ends when it does not end
// the process.
#pragma once

#include "image/pieces.h"

// How a way of saving ended.
enum class SaveEnd {
  kSaved,      // the output name holds the whole image
  kLookAgain,  // another program changed the output name meanwhile: nothing
               // was put under it and nothing is left behind
};

// Writes the whole image to fd: the header, the S4 and S5 records, the S2
// record texts and the trailer, as pieces lists them. A short write goes on
// with the rest; a failed one is recorded. pieces stays whole, for a second
// output file should the first one be given up.
void writeImage(int fd, const ImagePieces& pieces);

// After a step of the save: when it failed, gives up the new file (closing fd
// and removing the temporary name tempPath, where given), lets the held
// signals through and reports the failure. Otherwise returns.
void endIfFailed(int fd, const char* tempPath);

// After a system request that gave result: when that is negative (refused),
// records the failure that errno tells, then gives up as endIfFailed does.
// Otherwise returns.
void endIfRefused(int result, int fd, const char* tempPath);

// The directory part of path ("." when it has none, "/" for a file directly
// under the root), as a path of its own.
void directoryOf(const char* path, char* directory);
