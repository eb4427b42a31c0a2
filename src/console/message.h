// Messages on standard error, which only the options write (the dialogue
// writes everything to standard output): one line "drivetab: SUBJECT: WHAT",
// where the subject is what the message is about (an image's name, an
// argument, "standard output") and WHAT says what happened, with the system's
// own message where a system request failed.
//
// A name or a value that the options show in a line of their own (a
// message's subject, --check's lines, --set's output line) is written so
// that the line stays one line and every byte shows: a byte from 0 to 31 or
// 127 as \xHH (two upper-case hex digits), a backslash as \\, every other
// byte, those from 128 on included, as it is; an empty name as ''.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/failure.h"
#include "console/text.h"

// Escapes the start of name, as above, into out (room bytes, at least 4),
// drops what it has escaped from name and returns the bytes written. An empty
// name is the caller's: the helpers below write it as ''.
std::size_t escapeNamePart(std::string_view& name, char* out, std::size_t room);

// Appends name, escaped, to standard output: a console primitive like
// writeText.
void writeName(std::string_view name);

// Appends name, escaped, to text while the text has room: for a name inside
// a message's text.
void appendName(Text& text, std::string_view name);

// Writes out held standard output first, so that lines and messages keep
// their order, then the message, with its subject escaped, in one write
// request (a message of more than 4096 bytes in as many as it needs). A
// failed write-out of standard output stays pending (101) for the caller; a
// message that cannot be written is lost, since the exit status still tells.
void writeMessage(std::string_view subject, std::string_view what);

// The same for a subject that is an argument after the option it came with:
// lead ("--set ") is written as it is before the escaped subject.
void writeMessage(std::string_view lead, std::string_view subject, std::string_view what);

// What a message about a failure of standard output itself names.
inline constexpr std::string_view kStandardOutputSubject = "standard output";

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
