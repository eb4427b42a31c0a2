// Microbenchmarks of the image reader and the image writer over the largest
// image: 65,536 data bytes in 260 S2 records of 252 bytes and one of 16, and a
// 300-byte trailer. The reader loads it from an in-memory file; the writer
// formats it from the loaded ImageFile. A change that slows either shows here
// as a number (time and bytes per second of image text).
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/failure.h"
#include "console/output.h"
#include "console/process_exit.h"
#include "image/image.h"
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

void forgetImage() {
  std::free(imageFile.Trailer.bytes);
  std::memset(&imageFile, 0, sizeof imageFile);
  pendingFailure = 0;
  resetImageReader();
  resetConsoleOutput();
}

// Builds the largest image in imageFile, with data bytes that vary like real
// code does.
void buildLargestImage() {
  forgetImage();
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
  forgetImage();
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
    forgetImage();
    lseek(fd, 0, SEEK_SET);
    state.ResumeTiming();
    loadImage(fd);
    benchmark::DoNotOptimize(imageFile.storeFill);
  }
  if (imageFile.storeFill != kDataStoreSize || imageFile.recordCount != 261 ||
      imageFile.Trailer.length != 4 + kTrailerLength) {
    state.SkipWithError("the image did not load whole");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  close(fd);
  forgetImage();
}
BENCHMARK(loadLargestImage);

void formatLargestImage(benchmark::State& state) {
  buildLargestImage();
  std::size_t length = 0;
  for (auto _ : state) {
    length = formatImage(imageText);
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  if (length != 546 + 12 * 261 + 2 * kDataStoreSize) state.SkipWithError("wrong text length");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
  forgetImage();
}
BENCHMARK(formatLargestImage);

}  // namespace
