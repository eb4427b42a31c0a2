// fuzz_reader: arbitrary bytes as an image file, read by loadImage. Beyond
// the sanitizers it checks what a load promises: it ends only with the
// illegal-hex stop (65), a short read (100) or an image too large (201), each
// after nothing but load messages and with its exact last line or report; a
// load that completes holds consistent records and the file's own trailer, and
// its image, once written, loads again and is written back byte for byte.
//
// Every input is also loaded with every S2 record read one character at a
// time, the reader's exact path, which must end alike and leave the same
// image; a completed load's image listed as the pieces of a save, with bytes
// changed inside ranges that the input chooses, must give the reference
// encoder's text; and the input's bytes decoded as hex by the vector decoder
// and by the pair table must agree with the digits taken one by one.
//
// Every input is also loaded through a pipe, as a look reads standard input:
// read to its end and its trailer counted, not kept. It must end alike, with
// the same output, findings and end, and when it completes hold the same
// image but for the trailer.
//
// An input whose third header byte is a multiple of 8 is loaded a second
// time with its records moved up against the end of the reader's first fill
// (behind date records of NUL characters, which change nothing), so that
// records, text and trailer straddle the refill; the two loads must end alike
// with the same output and, when they complete, hold the same image. The
// header is read apart, so the refill falls kHeaderSize + kReadBufferSize
// bytes into the file, and the first two header bytes choose how far before
// it, 1 to 2,048 bytes, the input's records begin. (Reading the 140 KiB of
// date characters is slow, hence only every eighth input.)
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "app/program_state.h"
#include "console/failure.h"
#include "console/hex_tables.h"
#include "harness.h"
#include "image/hex_decode.h"
#include "image/image.h"
#include "image/loaded_text.h"
#include "image/pieces.h"
#include "image/reader.h"

namespace {

void checkEnd(int status, std::string_view rest) {
  if (status == 65) {
    if (rest.size() != 19 || rest.substr(0, 17) != "Illegal Hex char " || rest[18] != '\n') {
      fail("the illegal-hex stop without its exact line", rest);
    }
  } else if (status == kShortRead || status == kImageTooLarge) {
    if (!isReport(rest, status)) fail("a failed load without its exact report", rest);
  } else {
    fail(("a load ended with status " + std::to_string(status)).c_str(), rest);
  }
}

void checkLoadedImage(const std::uint8_t* data, std::size_t size) {
  if (imageFile.recordCount < 0 || imageFile.recordCount > static_cast<int>(kMaxRecords)) {
    fail("recordCount out of range");
  }
  std::uint32_t total = 0;
  for (int i = 0; i < imageFile.recordCount; ++i) total += imageFile.records[i].length;
  if (total != imageFile.storeFill || total > kDataStoreSize) {
    fail("the records' lengths do not add up to storeFill");
  }
  const TrailerBytes& trailer = imageFile.Trailer;
  if (trailer.length == 0) {
    if (trailer.bytes != nullptr) fail("an empty trailer with a buffer");
  } else if (trailer.length < 4 || static_cast<std::size_t>(trailer.length) > size ||
             std::memcmp(trailer.bytes, data + size - trailer.length, trailer.length) != 0 ||
             trailer.bytes[0] != 'S' || trailer.bytes[1] != '8') {
    fail("the trailer is not the file's bytes from its S8 record on");
  }
}

// The image as the last load left it, to compare another load with.
struct LoadResult {
  int status;
  std::string output;  // up to any failure report, whose location may differ
  ImageFile image;
  std::string trailer;
};

void keepResult(LoadResult& result, int status, const std::string& output) {
  result.status = status;
  std::size_t report = output.rfind("Runtime error ");
  result.output = output.substr(0, report);
  // The loaded text, the ImageFile's last member, is no part of what loads
  // compare, and would be the larger part of the copy.
  static_assert(offsetof(ImageFile, loadedText) + sizeof(LoadedText) == sizeof(ImageFile));
  std::memcpy(&result.image, &imageFile, offsetof(ImageFile, loadedText));
  const TrailerBytes& trailer = imageFile.Trailer;
  result.trailer.assign(reinterpret_cast<const char*>(trailer.bytes),
                        trailer.bytes ? static_cast<std::size_t>(trailer.length) : 0);
}

bool sameImage(const ImageFile& a, const ImageFile& b) {
  if (std::memcmp(a.HeaderBlock, b.HeaderBlock, kHeaderSize) != 0 ||
      std::memcmp(a.DateText, b.DateText, kDateCapacity) != 0 ||
      std::memcmp(a.VersionText, b.VersionText, kVersionCapacity) != 0 ||
      a.recordCount != b.recordCount || a.storeFill != b.storeFill ||
      a.Trailer.length != b.Trailer.length ||
      std::memcmp(a.DataStore, b.DataStore, kDataStoreSize) != 0) {
    return false;
  }
  for (int i = 0; i < a.recordCount && i < static_cast<int>(kMaxRecords); ++i) {
    if (a.records[i].address != b.records[i].address ||
        a.records[i].length != b.records[i].length) {
      return false;
    }
  }
  return true;
}

// The exact path's load of the input must end as the load did and, when it
// completes, hold the same image.
void checkExactPath(std::string_view bytes, const LoadResult& fast) {
  static LoadResult exact;
  std::string output;
  keepResult(exact, loadFreshExactly(bytes, output), output);
  if (exact.status != fast.status || exact.output != fast.output ||
      (fast.status == -1 &&
       (!sameImage(exact.image, fast.image) || exact.trailer != fast.trailer))) {
    fail("a load differs from one that reads each character alone", output);
  }
}

bool sameFindings(const LoadFindings& a, const LoadFindings& b) {
  return a.count == b.count && a.end == b.end && a.endByte == b.endByte &&
         a.endRecord == b.endRecord && a.endOffset == b.endOffset && a.fileSize == b.fileSize &&
         a.dateRecords == b.dateRecords && a.versionRecords == b.versionRecords &&
         std::memcmp(a.items, b.items, keptFindings(a) * sizeof(Finding)) == 0;
}

// The load through a pipe must end as the load from a file did, with the same
// findings and, when it completes, the same image without its trailer.
void checkPipe(std::string_view bytes, const LoadResult& file) {
  static LoadResult piped;
  std::string output;
  int status;
  if (!loadFreshThroughPipe(bytes, status, output)) return;
  keepResult(piped, status, output);
  bool completed = file.status == -1;
  if (piped.status != file.status || piped.output != file.output ||
      (completed && (!sameFindings(piped.image.findings, file.image.findings) ||
                     piped.image.Trailer.length != 0 || piped.image.Trailer.bytes != nullptr))) {
    fail("a load through a pipe differs from one from a file", output);
  }
  if (completed) {
    piped.image.Trailer = file.image.Trailer;
    if (!sameImage(piped.image, file.image)) {
      fail("a load through a pipe holds another image than one from a file", output);
    }
  }
}

// The completed load's image as the pieces of a save, first as loaded, then
// with bytes changed inside ranges chosen by data: always the reference
// encoder's text.
void checkPieces(const std::uint8_t* data, std::size_t size) {
  static char fresh[kMaxDataRecordsText];
  static ImagePieces pieces;
  ByteRange ranges[4];
  std::size_t count = 0;
  std::uint32_t at = 0;
  for (std::size_t i = 0; i + 1 < size && i < 8 && count < 4; i += 2) {
    std::uint32_t first = at + (data[i] << 6);
    std::uint32_t end = first + 1 + data[i + 1];
    if (end > kDataStoreSize) break;
    ranges[count++] = {first, end};
    at = end;
  }
  for (std::span<const ByteRange> changed :
       {std::span<const ByteRange>{}, std::span<const ByteRange>(ranges, count)}) {
    for (const ByteRange& range : changed) {
      for (std::uint32_t i = range.first; i < range.end; i += 3) imageFile.DataStore[i] ^= 0xA5;
    }
    std::string expected;
    if (!formatLoadedImage(expected)) fail("the reference encoder refuses a loaded image");
    if (!listImagePieces(changed, fresh, pieces)) fail("the pieces of a loaded image are refused");
    std::string joined;
    for (int i = 0; i < pieces.count; ++i) {
      joined.append(static_cast<const char*>(pieces.pieces[i].iov_base), pieces.pieces[i].iov_len);
    }
    if (joined != expected || joined.size() != pieces.length) {
      fail("the pieces of a save differ from the reference encoder's text");
    }
  }
}

// Both decoders against the digits one by one, on the input's bytes from a
// place that the input chooses.
void checkDecoders(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  std::size_t from = data[0] % 17;
  if (from > size) from = size;
  std::size_t count = (size - from) / 2;
  if (count > 300) count = 300;
  const std::uint8_t* text = data + from;
  bool legal = true;
  std::uint8_t bytes[300], sum = static_cast<std::uint8_t>(size);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t high = hexDigitValue(text[2 * i]), low = hexDigitValue(text[2 * i + 1]);
    if (high > 15 || low > 15) legal = false;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    sum = static_cast<std::uint8_t>(sum + bytes[i]);
  }
  for (auto decode : {decodeHexBytes, decodeHexPairs}) {
    std::uint8_t out[300];
    std::uint32_t total = static_cast<std::uint32_t>(size);
    if (decode(text, count, out, total) != legal) fail("a decoder misjudges a hex digit");
    if (legal && (std::memcmp(out, bytes, count) != 0 || (total & 0xFF) != sum)) {
      fail("a decoder gives other bytes than the digits one by one");
    }
  }
}

// Where the reader's first fill ends in the file: the header is read apart.
constexpr std::size_t kRefillAt = kHeaderSize + kReadBufferSize;

// Date records of NUL characters, length bytes in all (at least 5): as many
// of 256 characters as fit, and one or two shorter ones for the rest.
std::string nulDateRecords(std::size_t length) {
  std::string records;
  auto add = [&records](unsigned count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    records += "S4";
    records += kDigits[(count >> 4) & 15];
    records += kDigits[count & 15];
    records.append(count == 0 ? 256 : count, '\0');
  };
  std::size_t rest = length % 260;
  std::size_t full = length / 260;
  if (rest != 0 && rest < 5) {
    --full;
    rest += 260;
    add(128);
    rest -= 132;
  }
  for (std::size_t i = 0; i < full; ++i) add(0);
  if (rest != 0) add(static_cast<unsigned>(rest - 4));
  return records;
}

// The input with its records beginning distance bytes before the refill.
std::string shifted(const std::uint8_t* data, std::size_t size) {
  std::size_t distance = 1 + ((data[0] | data[1] << 8) % 2048);
  std::string file(reinterpret_cast<const char*>(data), kHeaderSize);
  file += nulDateRecords(kRefillAt - distance - kHeaderSize);
  file.append(reinterpret_cast<const char*>(data) + kHeaderSize, size - kHeaderSize);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepareHarness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static LoadResult first, second;
  OpenDescriptors before;
  listOpenDescriptors(before);

  std::string output;
  int status = loadFresh({reinterpret_cast<const char*>(data), size}, output);
  std::string_view rest = afterLoadMessages(output);
  if (status != -1) {
    checkEnd(status, rest);
  } else {
    if (!rest.empty()) fail("a completed load wrote more than its messages", rest);
    checkLoadedImage(data, size);
  }
  keepResult(first, status, output);
  checkExactPath({reinterpret_cast<const char*>(data), size}, first);
  checkPipe({reinterpret_cast<const char*>(data), size}, first);
  if (status == -1) {
    loadFresh({reinterpret_cast<const char*>(data), size}, output);
    checkPieces(data, size);
    std::string saved;
    if (!formatLoadedImage(saved)) fail("the reference encoder refuses a loaded image");
    checkReproduces(saved);
  }
  checkDecoders(data, size);

  if (size > kHeaderSize && data[2] % 8 == 0) {
    std::string moved = shifted(data, size);
    keepResult(second, loadFresh(moved, output), output);
    // After a stop the image no longer counts: the process would end.
    bool completed = first.status == -1;
    if (second.status != first.status || second.output != first.output ||
        (completed && (!sameImage(second.image, first.image) || second.trailer != first.trailer))) {
      fail("a load across the read buffer's refill differs", output);
    }
  }
  resetProgramState();
  closeDescriptorsOpenedSince(before);
  return 0;
}
