// Console output: everything the program shows goes to standard output
// through one 256-byte buffer, byte for byte, with no translation. When
// standard output is a terminal the held text is written out after every
// operation; otherwise only when the buffer is full and more text follows, and
// at the end of the process. Each operation is a console primitive: it writes
// nothing while a failure is pending, and a refused write-out records code 101.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/text.h"

constexpr unsigned kOutputBufferSize = 256;

// Appends the bytes of text (0 to 255 bytes in the program's own use).
void writeText(std::string_view text);

// writeText, then checkIo: the one checked write of a text, for the callers
// that write a text and check it at once. A failed write's report names this
// function as the place, and the caller's line as the first call that led
// there: this is never inlined, since addr2line names only the innermost of
// inlined functions, which would hide the caller's line behind this one's.
void writeTextChecked(std::string_view text);

// Appends the one byte c.
void writeChar(char c);

// Appends the decimal digits of value, right-aligned in width columns with
// blanks. A number wider than width is written whole.
void writeNumber(std::uint32_t value, unsigned width);

// Appends field's bytes up to its first NUL, or all capacity bytes.
void writeFixedText(const void* field, unsigned capacity);

// Appends one line feed.
void endLine();

// The low 4 * count bits of value as count upper-case hex digits (count 1 to
// 255), leading zeros written, higher digits dropped.
Text hexDigits(std::uint32_t value, unsigned count);

// Whether standard output is a terminal; asked of the system once.
bool outputIsTerminal();

// Hands all held output to the system (a request repeated while it is
// interrupted or would block, and continued after a short write). A refused
// request, or one that moves nothing, records 101; the held bytes are dropped
// either way.
void writeOutConsole();

// Whether the output stands at the start of a line: nothing has been written
// yet, or the last byte was a line feed.
bool outputAtLineStart();

// Forgets held output and the terminal decision (for test and fuzz harnesses
// that run the program's sequence more than once in one process).
void resetConsoleOutput();
