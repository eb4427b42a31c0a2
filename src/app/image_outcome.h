// How the work on one image of the options ended: what the report and the
// message of a failed image say.
#pragma once

#include "console/text.h"

struct ImageOutcome {
  int status;     // 0 for success, else the exit status the failure gives
  Text subject;   // what a failure's message is about: the image, or "standard output"
  Text what;      // what happened, for a failure
  bool atOffset;  // the load failed at the offset its findings give
};
