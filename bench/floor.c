/* Floors for drivetab's runs: the least that the program's work needs of the
 * system, with no parsing and no output.
 *   drivetab_floor INPUT OUTPUT
 *     the least that any safe save of an image must do: read the image,
 *     write it to a new file in the output's directory, flush that file to
 *     the disk, rename it over the output and flush the directory.
 *   drivetab_floor --read FILE...
 *     the least that any look at many images must do: open each file, ask
 *     for its size, read it to its end into one buffer that every file
 *     shares, and close it.
 * Exits with 1 when a request fails. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char image[1 << 20];

static int writeAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n <= 0) return -1;
    bytes += n;
    count -= (size_t)n;
  }
  return 0;
}

/* Reads each named file to its end into the one buffer. */
static int readEach(int count, char** names) {
  for (int i = 0; i < count; ++i) {
    int in = open(names[i], O_RDONLY);
    if (in < 0) return 1;
    struct stat status;
    ssize_t n = fstat(in, &status);
    if (n == 0) {
      do n = read(in, image, sizeof image);
      while (n > 0);
    }
    if (close(in) != 0 || n < 0) return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "--read") == 0) return readEach(argc - 2, argv + 2);
  if (argc != 3) return 2;
  int in = open(argv[1], O_RDONLY);
  if (in < 0) return 1;
  size_t size = 0;
  ssize_t n;
  while ((n = read(in, image + size, sizeof image - size)) > 0) size += (size_t)n;
  close(in);
  if (n < 0) return 1;

  /* The output's directory, and a new file in it. */
  char directory[4096];
  const char* slash = strrchr(argv[2], '/');
  int length = slash == NULL || slash == argv[2] ? 1 : (int)(slash - argv[2]);
  snprintf(directory, sizeof directory, "%.*s", length, slash == NULL ? "." : argv[2]);
  char temporary[4200];
  snprintf(temporary, sizeof temporary, "%s/.floorXXXXXX", directory);
  int out = mkstemp(temporary);
  if (out < 0) return 1;
  if (writeAll(out, image, size) != 0 || fsync(out) != 0 || close(out) != 0 ||
      rename(temporary, argv[2]) != 0) {
    unlink(temporary);
    return 1;
  }
  int dir = open(directory, O_RDONLY | O_DIRECTORY);
  if (dir < 0 || fsync(dir) != 0) return 1;
  close(dir);
  return 0;
}
