// The reader's character path: the image file taken byte by byte and as hex
// digits through the fills of the loaded text's bytes (loaded_text.h), in
// blocks that go straight to their destination, and an S2 record one
// character at a time. It gives the exact messages and failures: the
// illegal-hex stop, and every failed or short read through checkIo. The
// reader's faster paths (reader.cc) come here wherever they cannot go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "image/image.h"

// Where one load is in its file. The next unread byte of the last fill is
// imageFile.loadedText.bytes[position], while position is below its size.
// Offsets count from the image's first byte: where a regular file stood when
// the load began, or the first byte that a stream gives.
struct ImageInput {
  int fd;
  std::size_t position;
  std::uint64_t consumed;  // bytes of the file taken so far, header included
  // A regular file's size from where the load began. A stream's (a pipe, a
  // FIFO, a device: a file without a size) once its end has been read.
  std::uint64_t fileSize;
  bool exactOnly;     // every S2 record is read one character at a time
  bool showMessages;  // the dialogue's warnings and illegal-hex line are written
  // The offset of the "S" of the record being read, or of the byte where the
  // next one would begin.
  std::uint64_t recordStart;
  bool stream;       // not a regular file: its end is found by reading to it
  bool keepTrailer;  // the S8 record and the rest are kept, not only counted
};
static_assert(std::is_trivially_destructible_v<ImageInput>);

// The next byte of the file; the file ending here is a short read (100). The
// last fill used up, the loaded text is filled again.
std::uint8_t readImageChar(ImageInput& input);

// Two hex digit characters as one byte, high digit first; the first is
// converted before the second is read.
std::uint8_t readHexByte(ImageInput& input);

// The value of c, the character just read, as an upper-case hex digit. Any
// other byte ends the load where it lies (load_notes.h).
std::uint8_t hexDigit(ImageInput& input, std::uint8_t c);

// Whether the file has no byte after those taken: for a regular file by its
// size; a stream is read on to learn it, and its fileSize is set at its end.
// A failed read ends the load through checkIo.
bool atEndOfFile(ImageInput& input);

// Reads a stream to its end, only counting its bytes (through the fills, so
// that nothing is kept), and sets its fileSize. False, with the stream read
// no further, as soon as more than kMaxRestLength bytes lie from the offset
// from on. A failed read ends the load through checkIo.
bool countToEnd(ImageInput& input, std::uint64_t from);

// Reads exactly count bytes into out, from the last fill and then straight
// from the file; fewer is a short read. Nothing while a failure is pending.
void readBlock(ImageInput& input, std::uint8_t* out, std::size_t count);

// The S2 record whose count has just been read, which carries dataBytes data
// bytes, one character at a time. Its text is noted as none for the save.
void readDataRecordSlowly(ImageInput& input, std::uint8_t count, unsigned dataBytes);
