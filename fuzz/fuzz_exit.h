// For the fuzz targets: the end of the process throws RunEnded back to the
// target instead of ending it, so that one process runs input after input.
// The program's own sequence is unchanged; only this one function differs.
#pragma once

struct RunEnded {
  int status;
};
