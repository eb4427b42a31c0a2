// What the reader notes as it goes, in the image's findings (findings.h), and
// the dialogue's own lines for some of it where the load shows them: a
// checksum warning, an unknown record, an S4 or S5 record that does not fit
// its field, where and how the load ended, and the load's failures. Every
// offset is the file's: the record's "S", or the byte itself.
#pragma once

#include <cstdint>

#include "image/read_chars.h"

// A wrong S2 checksum, for the record just read: "WARNING: Checksum Error"
// where shown.
void noteChecksumError(ImageInput& input, std::uint8_t found, std::uint8_t expected);

// A record of another type: "Unknown Record S" and the type where shown.
void noteUnknownRecord(ImageInput& input, std::uint8_t type);

// An S2 count of 1 to 3, for the record just read, which carries no data.
void noteCountWithoutData(ImageInput& input, std::uint8_t count);

// An S4 or S5 record (type '4' or '5') of characters characters for a field
// of capacity: one that does not fill it exactly, repeats an earlier one, or
// follows S2 records.
void noteTextRecord(ImageInput& input, char type, unsigned characters, unsigned capacity);

// The load ends well: end is LoadEnd::endOfFile, trailer or otherByte (at the
// byte where the next record would begin, which is byte). A missing S4 or S5 record is noted then.
void noteLoadEnded(ImageInput& input, LoadEnd end, std::uint8_t byte = 0);

// The load's own failures, each noted where it lies before the load ends.
// c, the character just read, is no hex digit: "Illegal Hex char " and c
// where shown; the process ends with status 65.
[[noreturn]] void stopAtIllegalHex(ImageInput& input, std::uint8_t c);
// The file ends where the reader needs a byte: records 100 for checkIo.
void recordShortRead(ImageInput& input);
// A 1001st S2 record, or data beyond the DataStore: status 201.
[[noreturn]] void stopWithTooManyRecords(ImageInput& input);
[[noreturn]] void stopWithTooMuchData(ImageInput& input);
// No memory for the trailer, or one too long for its length: status 203.
[[noreturn]] void stopWithoutMemory(ImageInput& input);
// A stream whose records stop at byte with more than kMaxRestLength bytes
// from there on, which are counted no further: status 203, as for a trailer
// too long for its length.
[[noreturn]] void stopWithTooLongRest(ImageInput& input, std::uint8_t byte);
