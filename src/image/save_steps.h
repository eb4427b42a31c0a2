// The steps that both ways of saving share (save.cc): writing the image to
// the output's descriptor, giving up after a failed step, and the directory
// that a path's file lies in.
#pragma once

// Writes the whole image to fd, the pieces that saveImage listed: the header,
// the S4 and S5 records, the S2 record texts and the trailer. A short write
// goes on with the rest; a failed one is recorded.
void writeImage(int fd);

// After a step of the save: when it failed, gives up the new file (closing fd
// and removing the temporary name tempPath, where given), lets the held
// signals through and reports the failure. Otherwise returns.
void endIfFailed(int fd, const char* tempPath);

// The directory part of path ("." when it has none, "/" for a file directly
// under the root), as a path of its own.
void directoryOf(const char* path, char* directory);
