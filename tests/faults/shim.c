/* A library preloaded into drivetab by the fault-injection tests. It counts
   the system requests of a save, or of the looks at images from a named one
   on, and makes chosen ones fail, configured by:
     DRIVETAB_FAULT_LOG         file that gets one line per counted request:
                                "N NAME ok", "N NAME error ERRNO" (the
                                system's own failure), "N NAME failed ERRNO",
                                "N NAME short", "N NAME signal SIGNAL",
                                "N NAME delayed", "N NAME meanwhile" or
                                "N NAME then"
     DRIVETAB_FAULT_FROM        a file's name as the program opens it: counting
                                starts at the first open of that name (unset:
                                at the save's first step, see below)
     DRIVETAB_FAULT_AT          numbers of the requests to fail, from 1, with
                                commas between them (unset: none)
     DRIVETAB_FAULT_EVERY       a request's name as the log gives it: every
                                request of that name is chosen too, and fails
                                with the first error of DRIVETAB_FAULT_ERRNO
     DRIVETAB_FAULT_ERRNO       the errors those requests fail with, in the
                                same order, with commas between them; the last
                                one holds for the rest (default EIO)
     DRIVETAB_FAULT_SHORT       set: a chosen write stores half its bytes
                                instead, a chosen read takes half of them
     DRIVETAB_FAULT_SIGNAL      a signal number: the chosen request is sent
                                that signal as it is made, then goes ahead
     DRIVETAB_FAULT_DELAY_MS    milliseconds by which the chosen request is
                                held up before it goes ahead
     DRIVETAB_FAULT_NO_UNNAMED  set: every open of a file without a name
                                (O_TMPFILE) is refused with EOPNOTSUPP
     DRIVETAB_FAULT_NO_RANDOM   set: every getrandom of the save is refused
                                with EAGAIN, as before the system has entropy
     DRIVETAB_FAULT_STALE       set: the first temporary name ".drivetab..."
                                that the save tries to make is made first, as
                                a stale file "stale" of an earlier run
     DRIVETAB_FAULT_MEANWHILE_AT  the number of a request before which
                                another program changes the directory, as
                                DRIVETAB_FAULT_MEANWHILE says; the request
                                then goes ahead (logged "N NAME meanwhile")
     DRIVETAB_FAULT_MEANWHILE   what that program does: steps with commas
                                between them, each "unlink NAME", "symlink
                                TARGET NAME", "link OLD NEW", "rename OLD
                                NEW" (as mv does) or "create NAME" (a new
                                file NAME holding "meanwhile"); names are
                                relative to the working directory
     DRIVETAB_FAULT_THEN_AT     a second such request, and what the other
     DRIVETAB_FAULT_THEN        program does before it (logged "N NAME then")
   Without DRIVETAB_FAULT_FROM, counting starts at the save's first step, the
   first lstat or the first open that may create a file. Reads, writes and
   closes of descriptors 0 to 2 are console traffic and never counted. A
   failed close still releases the descriptor, as Linux does. The entry
   points are the ones the program imports from the shared C library (nm -D
   drivetab). */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static int counting = 0;
static long seen = 0;

static void* nextSymbol(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == NULL) abort();
  return symbol;
}

/* Points fn at the next definition of name after this library. */
#define NEXT(fn, name)                     \
  do {                                     \
    if (fn == NULL) {                      \
      void* symbol = nextSymbol(name);     \
      memcpy(&fn, &symbol, sizeof symbol); \
    }                                      \
  } while (0)

/* Built with 64-bit file offsets like the program, the C library's headers
   name open, openat, stat and lstat open64, openat64, stat64 and lstat64: the
   program imports those, this library's definitions carry the same names, and
   the next definitions are looked up by them. */
#if defined _FILE_OFFSET_BITS && _FILE_OFFSET_BITS == 64
#define OFFSET_NAME(name) name "64"
#else
#define OFFSET_NAME(name) name
#endif

/* The request's number, or 0 when it is not counted. starts: the request
   is the save's first step; path: the name a request opens, or NULL. */
static long takeOpening(int counted, int starts, const char* path) {
  if (!counted) return 0;
  const char* from = getenv("DRIVETAB_FAULT_FROM");
  if (from == NULL ? starts : path != NULL && strcmp(path, from) == 0) counting = 1;
  return counting ? ++seen : 0;
}

static long take(int counted, int starts) { return takeOpening(counted, starts, NULL); }

static int shortened(void) { return getenv("DRIVETAB_FAULT_SHORT") != NULL; }

/* Where request n stands in DRIVETAB_FAULT_AT, from 0; -1 when it is not
   there. */
static int placeOf(long n) {
  const char* at = getenv("DRIVETAB_FAULT_AT");
  if (n == 0 || at == NULL) return -1;
  for (int place = 0; *at != '\0'; ++place) {
    char* end;
    if (strtol(at, &end, 10) == n) return place;
    if (*end != ',') return -1;
    at = end + 1;
  }
  return -1;
}

/* The error of the request at place in DRIVETAB_FAULT_AT. */
static int faultErrno(int place) {
  const char* value = getenv("DRIVETAB_FAULT_ERRNO");
  if (value == NULL) return EIO;
  for (; place > 0; --place) {
    const char* comma = strchr(value, ',');
    if (comma == NULL) break;
    value = comma + 1;
  }
  return atoi(value);
}

/* Appends one line to the log through raw system calls, which this library
   does not intercept; errno is kept for the caller. */
static void record(long n, const char* name, const char* outcome, int error) {
  const char* path = getenv("DRIVETAB_FAULT_LOG");
  if (n == 0 || path == NULL) return;
  int saved = errno;
  char line[128];
  int length = error != 0 ? snprintf(line, sizeof line, "%ld %s %s %d\n", n, name, outcome, error)
                          : snprintf(line, sizeof line, "%ld %s %s\n", n, name, outcome);
  long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (syscall(SYS_write, fd, line, (size_t)length) < 0) {
      /* The test then finds the line missing and fails. */
    }
    syscall(SYS_close, fd);
  }
  errno = saved;
}

/* Whether every request called name is a chosen one. */
static int chosenByName(long n, const char* name) {
  const char* every = getenv("DRIVETAB_FAULT_EVERY");
  return n != 0 && every != NULL && strcmp(every, name) == 0;
}

/* Carries out one step of DRIVETAB_FAULT_MEANWHILE, the words of which are
   step (count bytes), through raw system calls. */
static void actOnce(const char* step, size_t count) {
  char words[3][PATH_MAX];
  int found = 0;
  for (size_t at = 0; at < count && found < 3;) {
    while (at < count && step[at] == ' ') ++at;
    size_t start = at;
    while (at < count && step[at] != ' ') ++at;
    if (at == start || at - start >= PATH_MAX) break;
    memcpy(words[found], step + start, at - start);
    words[found++][at - start] = '\0';
  }
  if (found == 2 && strcmp(words[0], "unlink") == 0) {
    syscall(SYS_unlinkat, AT_FDCWD, words[1], 0);
  } else if (found == 3 && strcmp(words[0], "symlink") == 0) {
    syscall(SYS_symlinkat, words[1], AT_FDCWD, words[2]);
  } else if (found == 3 && strcmp(words[0], "link") == 0) {
    syscall(SYS_linkat, AT_FDCWD, words[1], AT_FDCWD, words[2], 0);
  } else if (found == 3 && strcmp(words[0], "rename") == 0) {
    syscall(SYS_renameat2, AT_FDCWD, words[1], AT_FDCWD, words[2], 0);
  } else if (found == 2 && strcmp(words[0], "create") == 0) {
    long fd =
        syscall(SYS_openat, AT_FDCWD, words[1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (syscall(SYS_write, fd, "meanwhile", (size_t)9) < 0) {
        /* The test then finds the file empty and fails. */
      }
      syscall(SYS_close, fd);
    }
  } else {
    /* A step this library does not know: the test's run then fails. */
    abort();
  }
}

/* Before request n: when it is the request of the variable named at (with
   the steps of the one named what), does what those steps say, as another
   program would, and logs it as outcome. */
static void actAt(long n, const char* name, const char* at, const char* what, const char* outcome) {
  at = getenv(at);
  const char* steps = getenv(what);
  if (n == 0 || at == NULL || steps == NULL || atol(at) != n) return;
  int saved = errno;
  record(n, name, outcome, 0);
  while (*steps != '\0') {
    const char* comma = strchr(steps, ',');
    size_t count = comma != NULL ? (size_t)(comma - steps) : strlen(steps);
    actOnce(steps, count);
    steps += count;
    if (*steps == ',') ++steps;
  }
  errno = saved;
}

static void meanwhile(long n, const char* name) {
  actAt(n, name, "DRIVETAB_FAULT_MEANWHILE_AT", "DRIVETAB_FAULT_MEANWHILE", "meanwhile");
  actAt(n, name, "DRIVETAB_FAULT_THEN_AT", "DRIVETAB_FAULT_THEN", "then");
}

/* Whether request n is a chosen one and is to fail. With a signal or a
   delay configured, a chosen request gets that instead and goes ahead. What
   another program does meanwhile comes first. */
static int chosen(long n, const char* name) {
  meanwhile(n, name);
  if (placeOf(n) < 0 && !chosenByName(n, name)) return 0;
  const char* signal = getenv("DRIVETAB_FAULT_SIGNAL");
  const char* delay = getenv("DRIVETAB_FAULT_DELAY_MS");
  if (signal == NULL && delay == NULL) return 1;
  int saved = errno;
  if (signal != NULL) {
    record(n, name, "signal", atoi(signal));
    kill(getpid(), atoi(signal));
  } else {
    record(n, name, "delayed", 0);
    long ms = atol(delay);
    struct timespec left = {ms / 1000, ms % 1000 * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
  errno = saved;
  return 0;
}

static long fail(long n, const char* name) {
  int place = placeOf(n);
  int error = faultErrno(place < 0 ? 0 : place);
  record(n, name, "failed", error);
  errno = error;
  return -1;
}

static void finish(long n, const char* name, long result) {
  if (result < 0) {
    record(n, name, "error", errno);
  } else {
    record(n, name, "ok", 0);
  }
}

/* With DRIVETAB_FAULT_STALE, makes the first temporary name that the save
   tries (path) a file of an earlier run, through raw system calls. */
static void makeStale(const char* path) {
  static int made = 0;
  if (made || !counting || getenv("DRIVETAB_FAULT_STALE") == NULL) return;
  const char* slash = strrchr(path, '/');
  if (strncmp(slash != NULL ? slash + 1 : path, ".drivetab", 9) != 0) return;
  made = 1;
  int saved = errno;
  long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (syscall(SYS_write, fd, "stale", (size_t)5) < 0) {
      /* The test then finds the stale file empty and fails. */
    }
    syscall(SYS_close, fd);
  }
  errno = saved;
}

/* An open of a file without a name is logged as "open-unnamed", one that
   creates a new file or fails as "open-exclusive". With
   DRIVETAB_FAULT_NO_UNNAMED set every open of a file without a name is
   refused, as on a file system that offers none. */
static int openWith(int (*real)(int, const char*, int, ...), int dirfd, const char* path, int flags,
                    mode_t mode) {
  int unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  int exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  const char* name = unnamed ? "open-unnamed" : exclusive ? "open-exclusive" : "open";
  long n = takeOpening(1, (flags & O_CREAT) != 0, path);
  if (exclusive) makeStale(path);
  if (chosen(n, name)) return (int)fail(n, name);
  if (unnamed && getenv("DRIVETAB_FAULT_NO_UNNAMED") != NULL) {
    errno = EOPNOTSUPP;
    finish(n, name, -1);
    return -1;
  }
  int fd = real(dirfd, path, flags, mode);
  finish(n, name, fd);
  return fd;
}

/* O_TMPFILE holds the bits of O_DIRECTORY: only all of them ask for a mode. */
static mode_t modeArgument(int flags, va_list arguments) {
  int creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return creates ? (mode_t)va_arg(arguments, int) : 0;
}

int openat(int dirfd, const char* path, int flags, ...) {
  static int (*real)(int, const char*, int, ...);
  NEXT(real, OFFSET_NAME("openat"));
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openWith(real, dirfd, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  static int (*real)(int, const char*, int, ...);
  NEXT(real, OFFSET_NAME("openat"));
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openWith(real, AT_FDCWD, path, flags, mode);
}

/* A read or a write of count bytes: counted unless it is console traffic,
   failed when it is the chosen one, or with DRIVETAB_FAULT_SHORT made for
   half of the bytes. */
#define TRANSFER(name, pointer)                       \
  ssize_t name(int fd, pointer bytes, size_t count) { \
    static ssize_t (*real)(int, pointer, size_t);     \
    NEXT(real, #name);                                \
    long n = take(fd > 2, 0);                         \
    if (chosen(n, #name)) {                           \
      if (!shortened()) return fail(n, #name);        \
      record(n, #name, "short", 0);                   \
      return real(fd, bytes, count / 2);              \
    }                                                 \
    ssize_t result = real(fd, bytes, count);          \
    finish(n, #name, result);                         \
    return result;                                    \
  }

TRANSFER(write, const void*)
TRANSFER(read, void*)

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  static ssize_t (*real)(int, const struct iovec*, int);
  NEXT(real, "writev");
  long n = take(fd > 2, 0);
  if (chosen(n, "writev")) {
    if (!shortened()) return fail(n, "writev");
    /* Half of the bytes, cut at the piece where the half falls; a request
       of more pieces than a write may have is refused as it would be. */
    if (count < 0 || count > IOV_MAX) {
      errno = EINVAL;
      finish(n, "writev", -1);
      return -1;
    }
    struct iovec half[IOV_MAX];
    size_t total = 0;
    int used = count;
    for (int i = 0; i < used; ++i) total += pieces[i].iov_len;
    size_t left = total / 2;
    int kept = 0;
    for (; kept < used && left > 0; ++kept) {
      half[kept] = pieces[kept];
      if (half[kept].iov_len > left) half[kept].iov_len = left;
      left -= half[kept].iov_len;
    }
    record(n, "writev", "short", 0);
    return real(fd, half, kept);
  }
  ssize_t result = real(fd, pieces, count);
  finish(n, "writev", result);
  return result;
}

int close(int fd) {
  static int (*real)(int);
  NEXT(real, "close");
  long n = take(fd > 2, 0);
  int result = real(fd);
  if (chosen(n, "close")) return (int)fail(n, "close");
  finish(n, "close", result);
  return result;
}

/* A request that returns an int: counted (the first lstat starts the count),
   failed when it is the chosen one, otherwise passed on to the definition
   named symbol and logged. */
#define REQUEST(name, symbol, starts, params, args, types) \
  int name params {                                        \
    static int(*real) types;                               \
    NEXT(real, symbol);                                    \
    long n = take(1, starts);                              \
    if (chosen(n, #name)) return (int)fail(n, #name);      \
    int result = real args;                                \
    finish(n, #name, result);                              \
    return result;                                         \
  }
#define PLAIN_REQUEST(name, ...) REQUEST(name, #name, __VA_ARGS__)
#define OFFSET_REQUEST(name, ...) REQUEST(name, OFFSET_NAME(#name), __VA_ARGS__)

OFFSET_REQUEST(lstat, 1, (const char* path, struct stat* status), (path, status),
               (const char*, struct stat*))
OFFSET_REQUEST(stat, 0, (const char* path, struct stat* status), (path, status),
               (const char*, struct stat*))
PLAIN_REQUEST(faccessat, 0, (int dirfd, const char* path, int mode, int flags),
              (dirfd, path, mode, flags), (int, const char*, int, int))
PLAIN_REQUEST(fsync, 0, (int fd), (fd), (int))
PLAIN_REQUEST(fchmod, 0, (int fd, mode_t mode), (fd, mode), (int, mode_t))
PLAIN_REQUEST(fchown, 0, (int fd, uid_t owner, gid_t group), (fd, owner, group),
              (int, uid_t, gid_t))
PLAIN_REQUEST(rename, 0, (const char* from, const char* to), (from, to), (const char*, const char*))
PLAIN_REQUEST(renameat2, 0,
              (int fromDir, const char* from, int toDir, const char* to, unsigned flags),
              (fromDir, from, toDir, to, flags), (int, const char*, int, const char*, unsigned))
PLAIN_REQUEST(unlink, 0, (const char* path), (path), (const char*))
PLAIN_REQUEST(flock, 0, (int fd, int operation), (fd, operation), (int, int))
OFFSET_REQUEST(ftruncate, 0, (int fd, off_t length), (fd, length), (int, off_t))
OFFSET_REQUEST(fstat, 0, (int fd, struct stat* status), (fd, status), (int, struct stat*))
PLAIN_REQUEST(statx, 0,
              (int dirfd, const char* path, int flags, unsigned mask, struct statx* status),
              (dirfd, path, flags, mask, status), (int, const char*, int, unsigned, struct statx*))

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  static int (*real)(int, const char*, int, const char*, int);
  NEXT(real, "linkat");
  long n = take(1, 0);
  makeStale(to);
  if (chosen(n, "linkat")) return (int)fail(n, "linkat");
  int result = real(fromDir, from, toDir, to, flags);
  finish(n, "linkat", result);
  return result;
}
PLAIN_REQUEST(sigprocmask, 0, (int how, const sigset_t* set, sigset_t* old), (how, set, old),
              (int, const sigset_t*, sigset_t*))

ssize_t readlink(const char* path, char* target, size_t size) {
  static ssize_t (*real)(const char*, char*, size_t);
  NEXT(real, "readlink");
  long n = take(1, 0);
  if (chosen(n, "readlink")) return fail(n, "readlink");
  ssize_t result = real(path, target, size);
  finish(n, "readlink", result);
  return result;
}

ssize_t getrandom(void* bytes, size_t count, unsigned flags) {
  static ssize_t (*real)(void*, size_t, unsigned);
  NEXT(real, "getrandom");
  long n = take(1, 0);
  if (chosen(n, "getrandom")) return fail(n, "getrandom");
  if (n != 0 && getenv("DRIVETAB_FAULT_NO_RANDOM") != NULL) {
    errno = EAGAIN;
    finish(n, "getrandom", -1);
    return -1;
  }
  ssize_t result = real(bytes, count, flags);
  finish(n, "getrandom", result);
  return result;
}
