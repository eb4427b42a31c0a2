// For unit tests and fuzz targets: the end of the process throws ProcessEnded
// instead, so that a harness can call code that ends the process, look at what
// it left and go on with the next case in the same process. The program's own
// sequence is unchanged; only this one function differs.
#pragma once

struct ProcessEnded {
  int status;
};
