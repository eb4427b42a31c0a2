// How a piece of work of the options ended, taken from the recovery point:
// the status and the message of a failure, with what it is about.
#pragma once

#include <string_view>

#include "app/image_outcome.h"
#include "console/recovery.h"

// The outcome of work on the image called name that ended at the recovery
// point with end: a failed write-out of standard output is about standard
// output; a failure of the load itself says where in the file it lay; any
// other failure is described by its code and cause.
ImageOutcome outcomeOf(const RecoveredEnd& end, std::string_view name);
