#include "image/read_chars.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/failure.h"
#include "console/hex_tables.h"
#include "console/output.h"
#include "console/repeat.h"
#include "image/load_notes.h"
#include "image/loaded_text.h"
#include "image/reader.h"

namespace {

// One read request into buffer; returns the bytes received, 0 at the end of
// the file, or -1 with the failure recorded.
ssize_t readRequest(int fd, void* buffer, std::size_t count) {
  ssize_t received;
  do {
    received = read(fd, buffer, count);
  } while (received < 0 && repeatRequest(fd, POLLIN));
  if (received < 0) recordSystemFailure(errno);
  return received;
}

// Fills the loaded text's bytes again, the last fill used up: the bytes
// received, 0 at the end of the file, or -1 with the read's failure recorded.
ssize_t refill(ImageInput& input) {
  LoadedText& text = imageFile.loadedText;
  input.position = 0;
  ssize_t received = readRequest(input.fd, text.bytes, kReadBufferSize);
  beginFill(text, received > 0 ? static_cast<std::size_t>(received) : 0, imageFile.recordCount);
  return received;
}

// Makes at least one unread byte available, filling the loaded text's bytes
// again when the last fill is used up; false (with 100 or the read's failure
// recorded) when there is none.
bool fillBuffer(ImageInput& input) {
  if (input.position < imageFile.loadedText.size) return true;
  ssize_t received = refill(input);
  if (received == 0) recordShortRead(input);
  return received > 0;
}

void takeDataByte(ImageInput& input, std::uint8_t byte) {
  if (imageFile.storeFill >= kDataStoreSize) stopWithTooMuchData(input);
  imageFile.DataStore[imageFile.storeFill++] = byte;
}

}  // namespace

std::uint8_t readImageChar(ImageInput& input) {
  if (pendingFailure == 0 && fillBuffer(input)) {
    ++input.consumed;
    return imageFile.loadedText.bytes[input.position++];
  }
  checkIo();
  return 0;
}

std::uint8_t hexDigit(ImageInput& input, std::uint8_t c) {
  std::uint8_t value = hexDigitValue(c);
  // A value of 16 or more marks a character that is no digit; that stop does not return.
  if (value < 16) return value;
  stopAtIllegalHex(input, c);
}

std::uint8_t readHexByte(ImageInput& input) {
  // Two statements, since C++ leaves the order of two calls within one sum open. "3" then "A"
  // gives 3 * 16 + 10 = 58.
  std::uint8_t high = hexDigit(input, readImageChar(input));
  std::uint8_t low = hexDigit(input, readImageChar(input));
  return static_cast<std::uint8_t>(high * 16 + low);
}

bool atEndOfFile(ImageInput& input) {
  if (!input.stream) return input.consumed >= input.fileSize;
  if (input.position < imageFile.loadedText.size) return false;
  ssize_t received = refill(input);
  checkIo();
  if (received == 0) input.fileSize = input.consumed;
  return received == 0;
}

bool countToEnd(ImageInput& input, std::uint64_t from) {
  LoadedText& text = imageFile.loadedText;
  input.consumed += text.size - input.position;
  input.position = text.size;
  while (input.consumed - from <= kMaxRestLength) {
    ssize_t received = refill(input);
    checkIo();
    if (received == 0) {
      input.fileSize = input.consumed;
      return true;
    }
    input.consumed += static_cast<std::size_t>(received);
    input.position = text.size;
  }
  return false;
}

void readBlock(ImageInput& input, std::uint8_t* out, std::size_t count) {
  if (pendingFailure != 0) return;
  const LoadedText& text = imageFile.loadedText;
  std::size_t available = text.size - input.position;
  std::size_t fromBuffer = count < available ? count : available;
  std::memcpy(out, text.bytes + input.position, fromBuffer);
  input.position += fromBuffer;
  input.consumed += fromBuffer;
  count -= fromBuffer;
  out += fromBuffer;
  // Large remainders (a big trailer) go straight to their destination.
  while (count > 0) {
    ssize_t received = readRequest(input.fd, out, count);
    if (received <= 0) {
      if (received == 0) recordShortRead(input);
      return;
    }
    input.consumed += static_cast<std::size_t>(received);
    count -= static_cast<std::size_t>(received);
    out += received;
  }
}

void readDataRecordSlowly(ImageInput& input, std::uint8_t count, unsigned dataBytes) {
  std::uint32_t sum = count;
  std::uint32_t address = 0;
  for (int i = 0; i < 3; ++i) {
    std::uint8_t byte = readHexByte(input);
    sum += byte;
    address = address << 8 | byte;
  }
  // Checked only after the address, so an illegal digit there is reported first.
  if (imageFile.recordCount >= static_cast<std::int32_t>(kMaxRecords)) {
    stopWithTooManyRecords(input);
  }
  noteNoRecordText(imageFile.loadedText, imageFile.recordCount);
  imageFile.records[imageFile.recordCount++] = {address, static_cast<std::uint8_t>(dataBytes)};
  for (unsigned i = 0; i < dataBytes; ++i) {
    std::uint8_t byte = readHexByte(input);
    sum += byte;
    // Overwrites whatever a fast decode that was given up left here, as that never advanced
    // storeFill.
    takeDataByte(input, byte);
  }
  std::uint8_t checksum = readHexByte(input);
  // Count 05, address 000010 and data 2A add up to 63, so C0 (192) is expected. After a mismatch
  // the record stays stored.
  auto expected = static_cast<std::uint8_t>(255 - (sum & 255));
  if (checksum != expected) noteChecksumError(input, checksum, expected);
}
