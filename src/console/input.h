// Console input: the user's answers, read from standard input through one
// 256-byte buffer that single read requests refill. Bytes are taken exactly as
// they come. The end of input (a refill that receives nothing) is not
// remembered: the next operation that needs a byte asks again. Reading never
// writes out held output. Each of readKey, skipLine, readLine and readNumber is
// a console primitive: the caller runs checkIo after it.
#pragma once

#include <cstdint>

#include "console/text.h"

constexpr unsigned kInputBufferSize = 256;

// The character readKey gives at the end of input.
constexpr char kEndOfInputChar = 26;

// The next byte, consumed, whatever it is; 26 at the end of input.
char readKey();

// Whether the last readKey met the end of input (a byte 26 that the input
// holds is an ordinary key).
bool readKeyMetEnd();

// Discards input up to and including the next line end (a line feed, a
// carriage return, or both together).
void skipLine();

// The rest of the line, at most maxLength bytes, without its line end; the
// line end and bytes beyond maxLength stay in the input.
Text readLine(unsigned maxLength);

// Reads one number: blanks (codes 0 to 32, line ends included) are passed
// over, then the numeral up to the next blank is converted. 0 at the end of
// input; an invalid numeral records code 106.
std::uint32_t readNumber();

// The value of a numeral: an optional "+", a base prefix ("$", "x", "X" or
// "0x"/"0X" for 16, "%" for 2, "&" for 8), then at least one digit of the base
// (letters in either case), within 32 bits. Returns false when it is invalid.
bool convertNumeral(const char* numeral, unsigned length, std::uint32_t& value);

// A byte from "a" to "z" as its capital letter; every other byte unchanged.
char upperCase(char c);

// Forgets buffered input (for test and fuzz harnesses).
void resetConsoleInput();
