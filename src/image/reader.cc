// The reader's record loop and its fast path: the head of every record, the
// S2 records decoded many characters at a time where the whole record lies in
// the last fill, and noted there for the save (loaded_text.h). Everything
// else goes by the character path (read_chars.h).
#include "image/reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "console/failure.h"
#include "console/hex_tables.h"
#include "console/output.h"
#include "console/repeat.h"
#include "image/hex_decode.h"
#include "image/image.h"
#include "image/load_notes.h"
#include "image/loaded_text.h"
#include "image/read_chars.h"

namespace {

bool exactOnly = false;

// readImageChar without a call while the last fill holds the byte.
std::uint8_t nextChar(ImageInput& input) {
  if (input.position == imageFile.loadedText.size) return readImageChar(input);
  ++input.consumed;
  return imageFile.loadedText.bytes[input.position++];
}

std::uint32_t hexPair(const std::uint8_t* p) { return kHexPairValues[hexPairIndex(p[0], p[1])]; }

// A record's count: readHexByte, or both digits from the last fill at once
// when they are there and legal.
std::uint8_t readCount(ImageInput& input) {
  const LoadedText& text = imageFile.loadedText;
  if (text.size - input.position < 2) return readHexByte(input);
  std::uint32_t count = hexPair(text.bytes + input.position);
  if (count & kIllegalPair) return readHexByte(input);
  input.position += 2;
  input.consumed += 2;
  return static_cast<std::uint8_t>(count);
}

// The S2 record after its count, decoded many characters at a time when the
// whole record is in the last fill and nothing can go wrong, and noted for
// the save; any illegal character sends the record to the character path.
void readDataRecord(ImageInput& input, std::uint8_t count) {
  LoadedText& text = imageFile.loadedText;
  unsigned last = static_cast<std::uint8_t>(count - 1);
  unsigned dataBytes = last >= 4 ? last - 3 : 0;
  std::size_t textLength = 6 + 2 * dataBytes + 2;
  bool fits = text.size - input.position >= textLength &&
              imageFile.recordCount < static_cast<std::int32_t>(kMaxRecords) &&
              imageFile.storeFill + dataBytes <= kDataStoreSize;
  if (!fits || input.exactOnly) return readDataRecordSlowly(input, count, dataBytes);

  const std::uint8_t* p = text.bytes + input.position;
  std::uint32_t a0 = hexPair(p), a1 = hexPair(p + 2), a2 = hexPair(p + 4);
  std::uint32_t checksum = hexPair(p + 6 + 2 * dataBytes);
  std::uint32_t sum = count + a0 + a1 + a2;
  bool legal = decodeHexBytes(p + 6, dataBytes, imageFile.DataStore + imageFile.storeFill, sum);
  if (!legal || ((a0 | a1 | a2 | checksum) & kIllegalPair)) {
    return readDataRecordSlowly(input, count, dataBytes);
  }

  bool checksumRight = checksum == ((255 - sum) & 255);
  // The count gives the length again, except for counts 1 to 3, which carry
  // no data: such a record is written back with count 04.
  bool exact = checksumRight && (count == 0 || count >= 4);
  noteRecordText(text, imageFile.recordCount, input.position, exact);
  input.position += textLength;
  input.consumed += textLength;
  std::uint32_t address = a0 << 16 | a1 << 8 | a2;
  imageFile.records[imageFile.recordCount++] = {address, static_cast<std::uint8_t>(dataBytes)};
  imageFile.storeFill += dataBytes;
  if (!checksumRight) {
    noteChecksumError(input, static_cast<std::uint8_t>(checksum),
                      static_cast<std::uint8_t>(255 - sum));
  }
}

// S4 and S5: count raw characters (0 stands for 256); those beyond the
// field's capacity are consumed and dropped.
void readTextRecord(ImageInput& input, char type, std::uint8_t count, char* field,
                    unsigned capacity) {
  unsigned last = static_cast<std::uint8_t>(count - 1);
  for (unsigned i = 0; i <= last; ++i) {
    std::uint8_t c = nextChar(input);
    if (i < capacity) field[i] = static_cast<char>(c);
  }
  noteTextRecord(input, type, last + 1, capacity);
}

// S8: the record's head and every remaining byte of the file, kept; or only
// counted, which for a regular file is its size and reads nothing.
void readTrailer(ImageInput& input, std::uint8_t count) {
  if (input.stream && !countToEnd(input, input.recordStart)) stopWithoutMemory(input);
  std::uint64_t remaining = input.fileSize > input.consumed ? input.fileSize - input.consumed : 0;
  if (remaining > kMaxRestLength - 4) stopWithoutMemory(input);
  if (!input.keepTrailer) return noteLoadEnded(input, LoadEnd::trailer);
  std::int32_t length = static_cast<std::int32_t>(remaining + 4);
  auto* bytes = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(length)));
  if (bytes == nullptr) stopWithoutMemory(input);
  Text digits = hexDigits(count, 2);
  bytes[0] = 'S';
  bytes[1] = '8';
  bytes[2] = static_cast<std::uint8_t>(digits.bytes[0]);
  bytes[3] = static_cast<std::uint8_t>(digits.bytes[1]);
  imageFile.Trailer = {length, bytes};
  readBlock(input, bytes + 4, static_cast<std::size_t>(remaining));
  checkIo();
  noteLoadEnded(input, LoadEnd::trailer);
}

// The records after the header, up to the end of the file, an S8 record or a
// byte other than "S".
void readRecords(ImageInput& input) {
  std::uint8_t lead = nextChar(input);
  input.recordStart = input.consumed - 1;
  while (lead == 'S') {
    std::uint8_t type = nextChar(input);
    std::uint8_t count = readCount(input);
    switch (type) {
      case '2':
        readDataRecord(input, count);
        if (count >= 1 && count <= 3) noteCountWithoutData(input, count);
        break;
      case '4':
        readTextRecord(input, '4', count, imageFile.DateText, kDateCapacity);
        break;
      case '5':
        readTextRecord(input, '5', count, imageFile.VersionText, kVersionCapacity);
        break;
      case '8':
        return readTrailer(input, count);
      default:
        noteUnknownRecord(input, type);
    }
    if (atEndOfFile(input)) return noteLoadEnded(input, LoadEnd::endOfFile);
    lead = nextChar(input);
    input.recordStart = input.consumed - 1;
  }
  // The bytes left out are counted: a stream's by reading them.
  if (input.stream && !countToEnd(input, input.recordStart)) stopWithTooLongRest(input, lead);
  noteLoadEnded(input, LoadEnd::otherByte, lead);
}

}  // namespace

void resetImageReader() {
  resetLoadedText(imageFile.loadedText);
  exactOnly = false;
}

void readImageExactly(bool exact) { exactOnly = exact; }

void loadImage(int fd, LoadMessages messages, TrailerUse trailer) {
  struct stat status;
  if (uninterrupted(fstat, fd, &status) != 0) recordSystemFailure(errno);
  checkIo();
  bool stream = !S_ISREG(status.st_mode);
  // A stream's trailer could not be held in one buffer obtained once, and
  // nothing that saves an image reads a stream.
  if (stream && trailer == TrailerUse::kept) pendingFailure = kNotRegularFile;
  checkIo();
  std::uint64_t fileSize = 0;
  if (!stream) {
    // A regular file handed over on standard input may stand past its start.
    // Every file that the program opens itself starts at its first byte and
    // is never descriptor 0 (keepClearOfConsole), so only standard input is
    // asked where it stands.
    off_t start = 0;
    if (fd == STDIN_FILENO) start = lseek(fd, 0, SEEK_CUR);
    if (start < 0) recordSystemFailure(errno);
    checkIo();
    if (status.st_size > start) fileSize = static_cast<std::uint64_t>(status.st_size - start);
  }
  ImageInput input{.fd = fd,
                   .position = 0,
                   .consumed = 0,
                   .fileSize = fileSize,
                   .exactOnly = exactOnly,
                   .showMessages = messages == LoadMessages::shown,
                   .recordStart = 0,
                   .stream = stream,
                   .keepTrailer = trailer == TrailerUse::kept};
  imageFile.findings.fileSize = fileSize;
  // Nothing of an earlier load's last fill is taken for this file.
  resetLoadedText(imageFile.loadedText);

  // The header is read apart: the first fill begins after it.
  readBlock(input, imageFile.HeaderBlock, kHeaderSize);
  checkIo();
  imageFile.storeFill = 0;

  readRecords(input);
  imageFile.findings.fileSize = input.fileSize;
}
