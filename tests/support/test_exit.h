// For unit tests: the end of the process throws ProcessEnded instead, so a
// test can call code that ends the process and look at what it left.
#pragma once

struct ProcessEnded {
  int status;
};
