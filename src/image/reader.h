// The image reader: fills the one ImageFile from an open image file, and with
// it the text that the load hands the save (loaded_text.h). It warns about bad
// S2 checksums and unknown record types, stops silently at the first byte that
// does not begin a record, notes all that it passes over and where it ends
// (findings.h), and ends the process on an illegal hex character (status 65),
// a file that ends too early (100), more records or data than the image holds
// (201), no memory for the trailer or too long a rest (203) and every failed
// read. Its character
// path, which gives the exact messages and failures, is read_chars.h.
#pragma once

// Whether the load writes the dialogue's lines as it goes ("WARNING: Checksum
// Error", "Unknown Record S" and the type, "Illegal Hex char " and the
// character), or only keeps its findings for a report of its own.
enum class LoadMessages { shown, kept };

// What becomes of the S8 record and every byte after it: kept as the
// trailer, for a save that writes them back; or only counted, for a look,
// which then needs no memory for them and reads none of a regular file.
enum class TrailerUse { kept, counted };

// Reads the whole image from fd, positioned at its first byte, into an
// ImageFile that holds no image, and notes what it passes over and where it
// ends in the image's findings (findings.h). Called once per image.
//
// fd is a regular file, whose size from where it stands is the image's; or
// a stream (a pipe, a FIFO, a device), which is read to its end and gives
// the same as its bytes in a regular file would, up to a rest of more than
// kMaxRestLength bytes (sizes.h) from the S8 record or from the byte
// that stops the records: status 203 for either, as for a trailer too long
// for its length in a file. Only a trailer that is counted can be read from
// a stream: kept, the load ends at once with code 5 (not a regular file).
void loadImage(int fd, LoadMessages messages, TrailerUse trailer = TrailerUse::kept);

// Exit status after an illegal hex character: the image was not loaded.
constexpr int kIllegalHexStatus = 65;

// Forgets what the last load left of the file's text and goes back to the
// faster paths (for test and fuzz harnesses).
void resetImageReader();

// For test and fuzz harnesses: with exact set, every S2 record is read one
// character at a time, as the reader does wherever its faster paths cannot
// go, so that a load can be compared with one that takes only that path.
// resetImageReader clears it.
void readImageExactly(bool exact);
