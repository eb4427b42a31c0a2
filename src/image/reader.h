// The image reader: fills the one ImageFile from an open image file. It warns
// about bad S2 checksums and unknown record types, stops silently at the first
// byte that does not begin a record, and ends the process on an illegal hex
// character (status 65), a file that ends too early (100), more records or
// data than the image holds (201), no memory for the trailer (203) and every
// failed read.
#pragma once

#include <cstddef>
#include <cstdint>

// The reader's buffer: the records of the largest image that can be saved,
// and a little more.
constexpr std::size_t kReadBufferSize = 140 * 1024;

// Reads the whole image from fd, positioned at its first byte. Called once.
void loadImage(int fd);

// The next byte of the file; the file ending here is a short read (100).
std::uint8_t readImageChar(int fd);

// Two hex digit characters as one byte, high digit first; the first is
// converted before the second is read.
std::uint8_t readHexByte(int fd);

// The value of an upper-case hex digit. Any other byte ends the load: the line
// "Illegal Hex char " and the byte, then the process ends with status 65.
std::uint8_t hexDigit(std::uint8_t c);

// Exit status after an illegal hex character: the image was not loaded.
constexpr int kIllegalHexStatus = 65;

// Forgets the read buffer and goes back to the faster paths (for test and
// fuzz harnesses).
void resetImageReader();

// For test and fuzz harnesses: with exact set, every S2 record is read one
// character at a time, as the reader does wherever its faster paths cannot
// go, so that a load can be compared with one that takes only that path.
// resetImageReader clears it.
void readImageExactly(bool exact);
