// How the work on one image of the options ended: what the report and the
// message of a failed image say.
#pragma once

#include <string_view>
#include <type_traits>

#include "console/text.h"

struct ImageOutcome {
  int status;  // 0 for success, else the exit status the failure gives
  // What a failure's message is about: the image's name as given (it lives as
  // long as the run), or "standard output".
  std::string_view subject;
  Text what;                    // what happened, for a failure
  bool atOffset;                // the load failed at the offset its findings give
  bool standardOutput = false;  // standard output failed: nothing more can be shown
};
static_assert(std::is_trivially_destructible_v<ImageOutcome>);
