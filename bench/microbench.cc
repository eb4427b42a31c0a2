// Microbenchmarks of the image reader and of the save's listing of pieces
// over the largest image: 65,536 data bytes in 260 S2 records of 252 bytes and
// one of 16, and a 300-byte trailer. The reader loads it from an in-memory
// file; the save's pieces are listed from the loaded ImageFile, as a save
// lists them; the decoder turns the records' data text into bytes, record by
// record, with the vector decoder that the reader uses (or the pair table
// where the host has no vectors) and with the pair table alone. A change
// that slows any of them shows here as a number (time, and bytes or hex
// digits per second). The decoder runs a fixed number of times, so that an
// instruction count of decodeDataText under callgrind (bench/run.py) gives
// the instructions per hex digit.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "app/program_state.h"
#include "console/process_exit.h"
#include "drives/tables.h"
#include "image/hex_decode.h"
#include "image/image.h"
#include "image/pieces.h"
#include "image/reader.h"
#include "image/writer.h"

// A clean load never ends the process; when it does, the image or the reader
// is broken and no figure would mean anything.
void exitProcess(int status) {
  std::fprintf(stderr, "drivetab_microbench: the program ended with status %d\n", status);
  std::abort();
}

namespace {

constexpr unsigned kFullRecord = 252;
constexpr unsigned kTrailerLength = 300;

char imageText[kMaxImageText];
char freshText[kMaxDataRecordsText];
ImagePieces pieces;

// Builds the largest image in imageFile, with data bytes that vary like real
// code does.
void buildLargestImage() {
  resetProgramState();
  for (unsigned i = 0; i < kHeaderSize; ++i) {
    imageFile.HeaderBlock[i] = static_cast<std::uint8_t>(i);
  }
  std::memcpy(imageFile.DateText, "12/03/91 14:07:55 ", kDateCapacity);
  std::memcpy(imageFile.VersionText, "V2.31.07", kVersionCapacity);
  std::uint32_t noise = 1;
  for (std::uint32_t i = 0; i < kDataStoreSize; ++i) {
    noise = noise * 1103515245u + 12345u;
    imageFile.DataStore[i] = static_cast<std::uint8_t>(noise >> 16);
  }
  std::uint32_t placed = 0;
  while (placed < kDataStoreSize) {
    std::uint32_t length =
        kDataStoreSize - placed < kFullRecord ? kDataStoreSize - placed : kFullRecord;
    imageFile.records[imageFile.recordCount++] = {0x010000 + placed,
                                                  static_cast<std::uint8_t>(length)};
    placed += length;
  }
  imageFile.storeFill = placed;
  auto* trailer = static_cast<std::uint8_t*>(std::malloc(4 + kTrailerLength));
  std::memcpy(trailer, "S803", 4);
  for (unsigned i = 0; i < kTrailerLength; ++i) trailer[4 + i] = "S9030000FC\r\n"[i % 12];
  imageFile.Trailer = {static_cast<std::int32_t>(4 + kTrailerLength), trailer};
}

// The largest image as an in-memory file; its size goes to size.
int largestImageFile(std::size_t& size) {
  buildLargestImage();
  std::size_t textLength = formatImage(imageText);
  int fd = memfd_create("drivetab-image", 0);
  if (fd < 0) return -1;
  bool written =
      write(fd, imageText, textLength) == static_cast<ssize_t>(textLength) &&
      write(fd, imageFile.Trailer.bytes, imageFile.Trailer.length) == imageFile.Trailer.length;
  size = textLength + static_cast<std::size_t>(imageFile.Trailer.length);
  resetProgramState();
  if (!written) {
    close(fd);
    return -1;
  }
  return fd;
}

void loadLargestImage(benchmark::State& state) {
  std::size_t size = 0;
  int fd = largestImageFile(size);
  if (fd < 0) {
    state.SkipWithError("no in-memory file for the image");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    resetProgramState();
    lseek(fd, 0, SEEK_SET);
    state.ResumeTiming();
    loadImage(fd, LoadMessages::shown);
    benchmark::DoNotOptimize(imageFile.storeFill);
  }
  if (imageFile.storeFill != kDataStoreSize || imageFile.recordCount != 261 ||
      imageFile.Trailer.length != 4 + kTrailerLength) {
    state.SkipWithError("the image did not load whole");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  close(fd);
  resetProgramState();
}
BENCHMARK(loadLargestImage);

// The pieces of a save of the loaded largest image, listed as saveImage
// lists them: with the bytes that editing may change, where the records over
// them are formatted afresh over their own text and all others are taken as
// read; and with every byte changed, where every record is formatted afresh.
// (formatImage, the reference encoder, is not measured: a save never runs it.)
void listLargestImagePieces(benchmark::State& state, std::span<const ByteRange> changed) {
  std::size_t size = 0;
  int fd = largestImageFile(size);
  if (fd < 0) {
    state.SkipWithError("no in-memory file for the image");
    return;
  }
  lseek(fd, 0, SEEK_SET);
  loadImage(fd, LoadMessages::shown);
  close(fd);
  bool listed = false;
  for (auto _ : state) {
    listed = listImagePieces(changed, freshText, pieces);
    benchmark::DoNotOptimize(listed);
    benchmark::ClobberMemory();
  }
  if (!listed || pieces.length != size) state.SkipWithError("wrong pieces");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pieces.length));
  resetProgramState();
}
constexpr ByteRange kEveryByte[] = {{0, kDataStoreSize}};
BENCHMARK_CAPTURE(listLargestImagePieces, editableBytesChanged, kEditableBytes);
BENCHMARK_CAPTURE(listLargestImagePieces, everyByteChanged, kEveryByte);

using Decoder = bool (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint32_t&);

// The data characters of every record of the largest image, back to back.
std::string dataText;
std::uint8_t decoded[kDataStoreSize];

void prepareDataText() {
  buildLargestImage();
  dataText.clear();
  char record[600];
  std::uint32_t at = 0;
  for (std::int32_t i = 0; i < imageFile.recordCount; ++i) {
    const DataRecord& r = imageFile.records[i];
    formatDataRecord(r, imageFile.DataStore + at, record);
    dataText.append(record + 10, 2 * std::size_t{r.length});
    at += r.length;
  }
}

// Decodes the records' data text one record at a time, as the reader does;
// returns the sum of the bytes, or 0 when a record is refused.
[[gnu::noinline]] std::uint32_t decodeDataText(Decoder decode) {
  const auto* text = reinterpret_cast<const std::uint8_t*>(dataText.data());
  std::uint8_t* out = decoded;
  std::uint32_t sum = 0;
  for (std::int32_t i = 0; i < imageFile.recordCount; ++i) {
    std::size_t length = imageFile.records[i].length;
    if (!decode(text, length, out, sum)) return 0;
    text += 2 * length;
    out += length;
  }
  return sum;
}

void decode(benchmark::State& state, Decoder decoder) {
  prepareDataText();
  std::uint32_t sum = 0;
  for (auto _ : state) {
    sum = decodeDataText(decoder);
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  if (sum == 0 || std::memcmp(decoded, imageFile.DataStore, kDataStoreSize) != 0) {
    state.SkipWithError("the data text did not decode to the image's bytes");
  }
  state.counters["hex_digits"] = static_cast<double>(dataText.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * dataText.size()));
  resetProgramState();
}
// The decoder of the reader, and the pair table alone.
BENCHMARK_CAPTURE(decode, reader, decodeHexBytes)->Iterations(1000);
BENCHMARK_CAPTURE(decode, pairTable, decodeHexPairs)->Iterations(1000);

}  // namespace
