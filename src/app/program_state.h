// The whole program put back into its state at process start, for the
// harnesses (unit tests, fuzz targets, microbenchmarks) that run its pieces
// many times in one process. The program itself runs once and never calls it.
#pragma once

// Resets every layer's process-wide state. The program sequence keeps none of
// its own: the start hands the save the image's name and mode as a value.
void resetProgramState();
