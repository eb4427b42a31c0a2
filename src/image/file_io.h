// File primitives shared by the reader, the start-up and the save. Each
// records a failure in pendingFailure (through the system error's code) and
// returns; the caller runs checkIo. The plain helpers below them report
// through errno instead.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// How an image is opened: for reading and writing, as the dialogue opens the
// image it may save over (for reading only where the file system is mounted
// read-only), or for reading only, for a look that never writes.
enum class ImageAccess { readAndWrite, readOnly };

// Opens the existing regular file at path (symbolic links followed) as access
// says, never creating or truncating it. A FIFO, socket, device or directory
// is refused with code 5 without being opened, so that nothing blocks and no
// driver runs. A file with more than one link, which a save writes in place,
// is held under a shared lock until it is closed, waiting for a save of it
// that another run is making. status gets the file's status. Returns the
// descriptor, or -1 with the failure recorded.
int openExistingFile(const char* path, struct stat& status,
                     ImageAccess access = ImageAccess::readAndWrite);

// A descriptor that the program opened never stays 0, 1 or 2: otherwise
// console text written to a closed standard output would land in the file.
// Returns fd itself when it is above 2, else a duplicate above 2 (closing fd);
// -1 with the failure recorded when no duplicate can be had.
int keepClearOfConsole(int fd);

// The same without recording a failure: -1 with errno set.
int moveAboveConsole(int fd);

// Closes fd, where it is not negative. A close never fails: errors the
// system reports are ignored.
void closeFile(int fd);

// Whether two statuses are those of one file (the same device and inode).
bool sameFile(const struct stat& a, const struct stat& b);

// Whether path, its symbolic links followed, leads to the file whose status
// is file: a look at the name that opens nothing. Nothing there (ENOENT, a
// link that leads nowhere included) is false. A look that the system refuses
// otherwise is false with its failure recorded; so is any call while a
// failure is pending, which looks at nothing.
bool leadsToFile(const char* path, const struct stat& file);

// open(path, flags | O_CLOEXEC, mode), repeated while interrupted: the
// descriptor, or -1 with errno set.
int openRepeated(const char* path, int flags, mode_t mode = 0);

// Takes the lock operation (LOCK_SH or LOCK_EX) of flock on the file that fd
// holds, waiting while another holds one that conflicts; released when the
// file's last descriptor closes. A file system that offers no such locks
// (ENOLCK, EOPNOTSUPP, EINVAL) leaves the file unlocked, which is no failure.
// Returns 0, or -1 with errno set.
int lockFile(int fd, int operation);

// The name under which /proc shows descriptor fd ("/proc/self/fd/N"):
// opening or linking it reaches the very file that fd holds.
constexpr unsigned kDescriptorPathSize = 32;
void descriptorPath(int fd, char (&path)[kDescriptorPathSize]);
