#include "image/reader.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/failure.h"
#include "console/hex_tables.h"
#include "console/output.h"
#include "console/repeat.h"
#include "image/hex_decode.h"
#include "image/image.h"
#include "image/record_text.h"

namespace {

// The records of the largest image that a save writes fit the buffer whole,
// with the head of an S8 record behind them.
static_assert(kReadBufferSize >= 34 + kMaxDataRecordsText + 4);

std::uint8_t readBuffer[kReadBufferSize];
std::size_t bufferFilled = 0;
std::size_t bufferPosition = 0;
std::uint64_t consumed = 0;  // bytes of the file taken so far, header included
std::uint64_t fileSize = 0;
bool exactOnly = false;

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

// Makes at least one unread byte available; false (with 100 or the read's
// failure recorded) when there is none.
bool fillBuffer(int fd) {
  if (bufferPosition < bufferFilled) return true;
  bufferPosition = 0;
  bufferFilled = 0;
  ssize_t received = readRequest(fd, readBuffer, kReadBufferSize);
  if (received <= 0) {
    if (received == 0) pendingFailure = kShortRead;
    return false;
  }
  bufferFilled = static_cast<std::size_t>(received);
  recordTexts.size = bufferFilled;
  recordTexts.firstInLastFill = imageFile.recordCount;
  return true;
}

// Reads exactly count bytes into out, from the buffer and then the file.
// Fewer is a short read.
void readBlock(int fd, std::uint8_t* out, std::size_t count) {
  if (pendingFailure != 0) return;
  std::size_t available = bufferFilled - bufferPosition;
  std::size_t fromBuffer = count < available ? count : available;
  std::memcpy(out, readBuffer + bufferPosition, fromBuffer);
  bufferPosition += fromBuffer;
  consumed += fromBuffer;
  count -= fromBuffer;
  out += fromBuffer;
  // Large remainders (a big trailer) go straight to their destination.
  while (count > 0) {
    ssize_t received = readRequest(fd, out, count);
    if (received <= 0) {
      if (received == 0) pendingFailure = kShortRead;
      return;
    }
    consumed += static_cast<std::size_t>(received);
    count -= static_cast<std::size_t>(received);
    out += received;
  }
}

void writeMessage(const char* text) {
  writeText(text);
  checkIo();
  endLine();
  checkIo();
}

void takeDataByte(std::uint8_t byte) {
  if (imageFile.storeFill >= kDataStoreSize) fatalError(kImageTooLarge);
  imageFile.DataStore[imageFile.storeFill++] = byte;
}

std::uint32_t hexPair(const std::uint8_t* p) { return kHexPairValues[hexPairIndex(p[0], p[1])]; }

// readImageChar without a call while the buffer holds the byte.
std::uint8_t nextChar(int fd) {
  if (bufferPosition == bufferFilled) return readImageChar(fd);
  ++consumed;
  return readBuffer[bufferPosition++];
}

// A record's count: readHexByte, or both digits from the buffer at once when
// they are there and legal.
std::uint8_t readCount(int fd) {
  if (bufferFilled - bufferPosition < 2) return readHexByte(fd);
  std::uint32_t count = hexPair(readBuffer + bufferPosition);
  if (count & kIllegalPair) return readHexByte(fd);
  bufferPosition += 2;
  consumed += 2;
  return static_cast<std::uint8_t>(count);
}

// The S2 record after its count, one character at a time; this path gives the
// exact messages and failures for any illegal character or early end. Its
// text is not taken for the save: but for the harnesses' exact reading, a
// record read this way to its end was cut by a refill.
void readDataRecordSlowly(int fd, std::uint8_t count, unsigned dataBytes) {
  std::uint32_t sum = count;
  std::uint32_t address = 0;
  for (int i = 0; i < 3; ++i) {
    std::uint8_t byte = readHexByte(fd);
    sum += byte;
    address = address << 8 | byte;
  }
  if (imageFile.recordCount >= static_cast<std::int32_t>(kMaxRecords)) fatalError(kImageTooLarge);
  recordTexts.at[imageFile.recordCount] = kNoRecordText;
  imageFile.records[imageFile.recordCount++] = {address, static_cast<std::uint8_t>(dataBytes)};
  for (unsigned i = 0; i < dataBytes; ++i) {
    std::uint8_t byte = readHexByte(fd);
    sum += byte;
    takeDataByte(byte);
  }
  std::uint8_t checksum = readHexByte(fd);
  if (checksum != static_cast<std::uint8_t>(255 - (sum & 255))) {
    writeMessage("WARNING: Checksum Error");
  }
}

// The S2 record after its count, decoded many characters at a time when the
// whole record is in the buffer and nothing can go wrong; any illegal
// character sends the record to the slow path. The record's text stays in
// the buffer for the save where its head was read from the same fill.
void readDataRecord(int fd, std::uint8_t count) {
  unsigned last = static_cast<std::uint8_t>(count - 1);
  unsigned dataBytes = last >= 4 ? last - 3 : 0;
  std::size_t textLength = 6 + 2 * dataBytes + 2;
  bool fits = bufferFilled - bufferPosition >= textLength &&
              imageFile.recordCount < static_cast<std::int32_t>(kMaxRecords) &&
              imageFile.storeFill + dataBytes <= kDataStoreSize;
  if (!fits || exactOnly) return readDataRecordSlowly(fd, count, dataBytes);

  const std::uint8_t* p = readBuffer + bufferPosition;
  std::uint32_t a0 = hexPair(p), a1 = hexPair(p + 2), a2 = hexPair(p + 4);
  std::uint32_t checksum = hexPair(p + 6 + 2 * dataBytes);
  std::uint32_t sum = count + a0 + a1 + a2;
  bool legal = decodeHexBytes(p + 6, dataBytes, imageFile.DataStore + imageFile.storeFill, sum);
  if (!legal || ((a0 | a1 | a2 | checksum) & kIllegalPair)) {
    return readDataRecordSlowly(fd, count, dataBytes);
  }

  bool checksumRight = checksum == ((255 - sum) & 255);
  // The count gives the length again, except for counts 1 to 3, which carry
  // no data: such a record is written back with count 04.
  bool exact = checksumRight && (count == 0 || count >= 4);
  // The record's head was read from this fill unless a refill came since.
  std::uint32_t at =
      bufferPosition >= 4 ? static_cast<std::uint32_t>(bufferPosition - 4) : kNoRecordText;
  if (at != kNoRecordText && exact) at += kExactRecordText;
  recordTexts.at[imageFile.recordCount] = at;
  bufferPosition += textLength;
  consumed += textLength;
  std::uint32_t address = a0 << 16 | a1 << 8 | a2;
  imageFile.records[imageFile.recordCount++] = {address, static_cast<std::uint8_t>(dataBytes)};
  imageFile.storeFill += dataBytes;
  if (!checksumRight) writeMessage("WARNING: Checksum Error");
}

// S4 and S5: count raw characters (0 stands for 256); those beyond the
// field's capacity are consumed and dropped.
void readTextRecord(int fd, std::uint8_t count, char* field, unsigned capacity) {
  unsigned last = static_cast<std::uint8_t>(count - 1);
  for (unsigned i = 0; i <= last; ++i) {
    std::uint8_t c = nextChar(fd);
    if (i < capacity) field[i] = static_cast<char>(c);
  }
}

// S8: the record's head and every remaining byte of the file.
void readTrailer(int fd, std::uint8_t count) {
  std::uint64_t remaining = fileSize > consumed ? fileSize - consumed : 0;
  if (remaining > static_cast<std::uint64_t>(INT32_MAX - 4)) fatalError(kNoMemory);
  std::int32_t length = static_cast<std::int32_t>(remaining + 4);
  auto* bytes = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(length)));
  if (bytes == nullptr) fatalError(kNoMemory);
  Text digits = hexDigits(count, 2);
  bytes[0] = 'S';
  bytes[1] = '8';
  bytes[2] = static_cast<std::uint8_t>(digits.bytes[0]);
  bytes[3] = static_cast<std::uint8_t>(digits.bytes[1]);
  imageFile.Trailer = {length, bytes};
  readBlock(fd, bytes + 4, static_cast<std::size_t>(remaining));
  checkIo();
}

}  // namespace

RecordTexts recordTexts;

void resetImageReader() {
  bufferFilled = 0;
  bufferPosition = 0;
  consumed = 0;
  fileSize = 0;
  recordTexts.size = 0;
  recordTexts.firstInLastFill = 0;
  exactOnly = false;
}

void readImageExactly(bool exact) { exactOnly = exact; }

std::uint8_t readImageChar(int fd) {
  if (pendingFailure == 0 && fillBuffer(fd)) {
    ++consumed;
    return readBuffer[bufferPosition++];
  }
  checkIo();
  return 0;
}

std::uint8_t hexDigit(std::uint8_t c) {
  std::uint8_t value = hexDigitValue(c);
  if (value < 16) return value;
  writeText("Illegal Hex char ");
  checkIo();
  writeChar(static_cast<char>(c));
  checkIo();
  endLine();
  checkIo();
  endProcess(kIllegalHexStatus);
}

std::uint8_t readHexByte(int fd) {
  std::uint8_t high = hexDigit(readImageChar(fd));
  std::uint8_t low = hexDigit(readImageChar(fd));
  return static_cast<std::uint8_t>(high * 16 + low);
}

void loadImage(int fd) {
  struct stat status;
  if (uninterrupted(fstat, fd, &status) != 0) recordSystemFailure(errno);
  checkIo();
  fileSize = static_cast<std::uint64_t>(status.st_size);
  recordTexts.buffer = readBuffer;

  readBlock(fd, imageFile.HeaderBlock, kHeaderSize);
  checkIo();
  imageFile.storeFill = 0;

  std::uint8_t lead = nextChar(fd);
  while (lead == 'S') {
    std::uint8_t type = nextChar(fd);
    std::uint8_t count = readCount(fd);
    switch (type) {
      case '2':
        readDataRecord(fd, count);
        break;
      case '4':
        readTextRecord(fd, count, imageFile.DateText, kDateCapacity);
        break;
      case '5':
        readTextRecord(fd, count, imageFile.VersionText, kVersionCapacity);
        break;
      case '8':
        return readTrailer(fd, count);
      default:
        writeText("Unknown Record S");
        checkIo();
        writeChar(static_cast<char>(type));
        checkIo();
        endLine();
        checkIo();
    }
    if (consumed >= fileSize) return;
    lead = nextChar(fd);
  }
}
