// Messages on standard error, which only the options write (the dialogue
// writes everything to standard output): one line "drivetab: SUBJECT: WHAT",
// where the subject is what the message is about (an image's name, an
// argument, "standard output") and WHAT says what happened, with the system's
// own message where a system request failed.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/failure.h"
#include "console/text.h"

// Writes out held standard output first, so that lines and messages keep
// their order, then the message in one write request; an empty subject is
// left out with its ": ". A failed write-out of standard output stays pending
// (101) for the caller; a message that cannot be written is lost, since the
// exit status still tells.
void writeMessage(std::string_view subject, std::string_view what);

// Writes out held standard output at the end of a piece of the options' work.
// Returns true when that succeeded; otherwise writes standard output's
// message and returns false. Nothing is left pending either way.
bool heldOutputWrittenOut();

// Whether the failure code with its cause is a failed write-out of standard
// output: its message is about standard output, whatever the work was.
bool failedOnStandardOutput(std::uint16_t code, const FailureCause& cause);

// What happened, in words: the system's description of the error number where
// it lies behind the code ("No such file or directory"), otherwise the fixed
// code's own text ("the image ends too early"), or "failure N".
Text describeFailure(std::uint16_t code, const FailureCause& cause);
