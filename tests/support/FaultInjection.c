/* Fails one call of a file function on purpose, for the tests of what an
 * export does when the system refuses it a create, a read, a write, a close,
 * a rename or a mapping.
 *
 * The functions below are defined in the test executable, so they stand in
 * front of the C library's for every caller in the process: the library's
 * own code, the C++ runtime's file streams and SQLite. Each one passes the
 * call on to the next definition (the C library's, or a sanitizer's) unless
 * the armed fault names it: then the call fails with the fault's errno and
 * does nothing else (a failed close or fclose still releases the descriptor
 * or stream, as the kernel does).
 *
 * Only calls on files whose path contains the fault's text are counted and
 * failed (an empty text takes every file); the standard streams (descriptors
 * 0 to 2) are never touched. The state is plain static data: the tests that
 * use it run one export at a time on one thread. */
#define _GNU_SOURCE 1
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "support/FaultInjectionC.h"

enum { kMaxTracked = 4096, kPathLength = 512, kMaxStreams = 256 };

static int g_active;             /* counting or armed */
static int g_armedOp = -1;       /* fault op, -1 when only counting */
static int g_armedNth;           /* the nth matching call fails (from 1) */
static int g_armedErrno = EIO;
static char g_filter[kPathLength];
static int g_calls[TAVI_FAULT_OP_COUNT];
static int g_fired;
/* An action run at the armed call in place of its failure (NULL: fail);
 * a plain action (tavi_fault_start_action) runs through RunPlainAction. */
static int (*g_action)(void*);
static void (*g_plainAction)(void*);
static void* g_actionArgument;

/* The path of each open descriptor, so that reads and writes can be matched
 * against the filter; streams are matched through their descriptor. */
static char g_fdPath[kMaxTracked][kPathLength];

static void RememberPath(int fd, const char* path) {
  if (fd < 0 || fd >= kMaxTracked) return;
  if (path == NULL) path = "";
  const size_t length = strnlen(path, kPathLength - 1);
  memmove(g_fdPath[fd], path, length);
  g_fdPath[fd][length] = '\0';
}

static void ForgetPath(int fd) {
  if (fd >= 0 && fd < kMaxTracked) g_fdPath[fd][0] = '\0';
}

static int PathMatches(const char* path) {
  if (g_filter[0] == '\0') return 1;
  return path != NULL && strstr(path, g_filter) != NULL;
}

/* The path that a name relative to a directory descriptor stands for (the
 * directory's remembered path, a slash, the name), so that the calls of the
 * *at functions match the filter as their plain forms do; an absolute name,
 * AT_FDCWD or a directory of unknown path leaves the name as given. */
static const char* AtPath(int dirfd, const char* path, char* buffer) {
  if (path == NULL || path[0] == '/' || dirfd < 0 || dirfd >= kMaxTracked || g_fdPath[dirfd][0] == '\0')
    return path;
  const size_t dirLength = strnlen(g_fdPath[dirfd], kPathLength - 1);
  if (dirLength + 2 > kPathLength) return path;
  const size_t nameLength = strnlen(path, kPathLength - 2 - dirLength);
  memcpy(buffer, g_fdPath[dirfd], dirLength);
  buffer[dirLength] = '/';
  memcpy(buffer + dirLength + 1, path, nameLength);
  buffer[dirLength + 1 + nameLength] = '\0';
  return buffer;
}

static int FdMatches(int fd) {
  if (fd >= 0 && fd <= 2) return 0;
  if (fd < 0 || fd >= kMaxTracked) return g_filter[0] == '\0';
  return PathMatches(g_fdPath[fd]);
}

/* With TAVI_FAULT_TRACE set in the environment, the armed call is named on
 * standard error when it is reached (which file a row's fault hit). */
static void TraceFired(int op, int n, const char* path) {
  static int trace = -1;
  if (trace < 0) trace = getenv("TAVI_FAULT_TRACE") != NULL;
  if (trace) fprintf(stderr, "[fault] op %d call %d: %s\n", op, n, path != NULL ? path : "?");
}

/* Counts a matching call and says whether it is the one to fail. */
static int ShouldFailAt(int op, int matches, const char* path) {
  if (!g_active || !matches) return 0;
  const int n = ++g_calls[op];
  if (op == g_armedOp && n == g_armedNth) {
    g_fired = 1;
    TraceFired(op, n, path);
    if (g_action != NULL) {
      /* Once only; the calls the action makes are not counted, and the
       * action may arm the seam again (tavi_fault_start). */
      int (*action)(void*) = g_action;
      const int saved = errno;
      g_action = NULL;
      g_armedOp = -1;
      g_active = 0;
      const int error = action(g_actionArgument);
      g_active = 1;
      errno = error != 0 ? error : saved;
      return error != 0;
    }
    errno = g_armedErrno;
    return 1;
  }
  return 0;
}

static const char* FdPath(int fd) { return fd >= 0 && fd < kMaxTracked ? g_fdPath[fd] : NULL; }

static int StreamFd(FILE* stream) { return stream != NULL ? fileno(stream) : -1; }

/* The next definition of a function after this one (the C library's, or a
 * sanitizer's in front of it), looked up once. */
#define NEXT(name, type) \
  static type next_##name; \
  if (next_##name == NULL) { \
    void* found = dlsym(RTLD_NEXT, #name); \
    memcpy(&next_##name, &found, sizeof found); \
  }

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);
typedef int (*TempFn)(char*);
typedef int (*TempFlagsFn)(char*, int);
typedef FILE* (*FopenFn)(const char*, const char*);
typedef int (*MkdirFn)(const char*, mode_t);
typedef int (*MkdirAtFn)(int, const char*, mode_t);
typedef char* (*MkdtempFn)(char*);
typedef ssize_t (*ReadFn)(int, void*, size_t);
typedef ssize_t (*PreadFn)(int, void*, size_t, off_t);
typedef size_t (*FreadFn)(void*, size_t, size_t, FILE*);
typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);
typedef size_t (*FwriteFn)(const void*, size_t, size_t, FILE*);
typedef int (*StreamFn)(FILE*);
typedef int (*FdFn)(int);
typedef int (*TruncateFn)(int, off_t);
typedef void* (*MmapFn)(void*, size_t, int, int, int, off_t);
typedef int (*RenameFn)(const char*, const char*);
typedef int (*RenameAtFn)(int, const char*, int, const char*);
typedef int (*PathFn)(const char*);
typedef int (*UnlinkAtFn)(int, const char*, int);

/* ---- the control interface ---- */

void tavi_fault_start(int op, int nth, int error, const char* pathContains) {
  memset(g_calls, 0, sizeof g_calls);
  g_fired = 0;
  g_action = NULL;
  g_actionArgument = NULL;
  g_armedOp = op;
  g_armedNth = nth;
  g_armedErrno = error != 0 ? error : EIO;
  g_action = NULL;
  g_actionArgument = NULL;
  g_filter[0] = '\0';
  if (pathContains != NULL) {
    strncpy(g_filter, pathContains, kPathLength - 1);
    g_filter[kPathLength - 1] = '\0';
  }
  g_active = 1;
}

void tavi_fault_act(int op, int nth, const char* pathContains, int (*action)(void*), void* argument) {
  tavi_fault_start(op, nth, 0, pathContains);
  g_action = action;
  g_actionArgument = argument;
}

static int RunPlainAction(void* argument) {
  g_plainAction(argument);
  return 0;
}

void tavi_fault_start_action(int op, int nth, const char* pathContains, void (*action)(void*), void* argument) {
  tavi_fault_act(op, nth, pathContains, &RunPlainAction, argument);
  g_plainAction = action;
}

void tavi_fault_stop(void) {
  g_active = 0;
  g_armedOp = -1;
  g_action = NULL;
  g_actionArgument = NULL;
}

int tavi_fault_calls(int op) { return op >= 0 && op < TAVI_FAULT_OP_COUNT ? g_calls[op] : 0; }

int tavi_fault_fired(void) { return g_fired; }

/* ---- creating and opening ---- */

static int Opened(int fd, const char* path) {
  if (fd >= 0) RememberPath(fd, path);
  return fd;
}

static mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

#define OPEN_MODE(flags, mode) \
  va_list args; \
  va_start(args, flags); \
  const mode_t mode = ModeArgument(flags, args); \
  va_end(args)

int open(const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  if (ShouldFailAt(TAVI_FAULT_OPEN, PathMatches(path), path)) return -1;
  NEXT(open, OpenFn);
  return Opened(next_open(path, flags, mode), path);
}

int open64(const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  if (ShouldFailAt(TAVI_FAULT_OPEN, PathMatches(path), path)) return -1;
  NEXT(open64, OpenFn);
  return Opened(next_open64(path, flags, mode), path);
}

int openat(int dirfd, const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  char full[kPathLength];
  const char* named = AtPath(dirfd, path, full);
  if (ShouldFailAt(TAVI_FAULT_OPEN, PathMatches(named), named)) return -1;
  NEXT(openat, OpenAtFn);
  return Opened(next_openat(dirfd, path, flags, mode), named);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  char full[kPathLength];
  const char* named = AtPath(dirfd, path, full);
  if (ShouldFailAt(TAVI_FAULT_OPEN, PathMatches(named), named)) return -1;
  NEXT(openat64, OpenAtFn);
  return Opened(next_openat64(dirfd, path, flags, mode), named);
}

int creat(const char* path, mode_t mode) { return open(path, O_CREAT | O_WRONLY | O_TRUNC, mode); }

int mkostemp(char* pattern, int flags) {
  if (ShouldFailAt(TAVI_FAULT_OPEN, PathMatches(pattern), pattern)) return -1;
  NEXT(mkostemp, TempFlagsFn);
  return Opened(next_mkostemp(pattern, flags), pattern);
}

int mkstemp(char* pattern) {
  if (ShouldFailAt(TAVI_FAULT_OPEN, PathMatches(pattern), pattern)) return -1;
  NEXT(mkstemp, TempFn);
  return Opened(next_mkstemp(pattern), pattern);
}

static FILE* FopenCommon(int wide, const char* path, const char* mode) {
  if (ShouldFailAt(TAVI_FAULT_OPEN, PathMatches(path), path)) return NULL;
  NEXT(fopen, FopenFn);
  NEXT(fopen64, FopenFn);
  FILE* f = wide ? next_fopen64(path, mode) : next_fopen(path, mode);
  if (f != NULL) RememberPath(fileno(f), path);
  return f;
}

FILE* fopen(const char* path, const char* mode) { return FopenCommon(0, path, mode); }
FILE* fopen64(const char* path, const char* mode) { return FopenCommon(1, path, mode); }

int mkdir(const char* path, mode_t mode) {
  if (ShouldFailAt(TAVI_FAULT_MKDIR, PathMatches(path), path)) return -1;
  NEXT(mkdir, MkdirFn);
  return next_mkdir(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
  char full[kPathLength];
  if (ShouldFailAt(TAVI_FAULT_MKDIR, PathMatches(AtPath(dirfd, path, full)), AtPath(dirfd, path, full))) return -1;
  NEXT(mkdirat, MkdirAtFn);
  return next_mkdirat(dirfd, path, mode);
}

char* mkdtemp(char* pattern) {
  if (ShouldFailAt(TAVI_FAULT_MKDIR, PathMatches(pattern), pattern)) return NULL;
  NEXT(mkdtemp, MkdtempFn);
  return next_mkdtemp(pattern);
}

/* ---- reading ---- */

ssize_t read(int fd, void* buffer, size_t count) {
  if (ShouldFailAt(TAVI_FAULT_READ, FdMatches(fd), FdPath(fd))) return -1;
  NEXT(read, ReadFn);
  return next_read(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  if (ShouldFailAt(TAVI_FAULT_READ, FdMatches(fd), FdPath(fd))) return -1;
  NEXT(pread, PreadFn);
  return next_pread(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  if (ShouldFailAt(TAVI_FAULT_READ, FdMatches(fd), FdPath(fd))) return -1;
  NEXT(pread64, PreadFn);
  return next_pread64(fd, buffer, count, offset);
}

/* A failed stream call sets the stream's error indicator, as a failed
 * system call under it would. */
static void MarkStreamError(FILE* stream) {
  if (stream != NULL) stream->_flags |= _IO_ERR_SEEN;
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  if (ShouldFailAt(TAVI_FAULT_READ, FdMatches(StreamFd(stream)), FdPath(StreamFd(stream)))) {
    MarkStreamError(stream);
    return 0;
  }
  NEXT(fread, FreadFn);
  return next_fread(buffer, size, count, stream);
}

/* ---- writing ---- */

ssize_t write(int fd, const void* buffer, size_t count) {
  if (ShouldFailAt(TAVI_FAULT_WRITE, FdMatches(fd), FdPath(fd))) return -1;
  NEXT(write, WriteFn);
  return next_write(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (ShouldFailAt(TAVI_FAULT_WRITE, FdMatches(fd), FdPath(fd))) return -1;
  NEXT(pwrite, PwriteFn);
  return next_pwrite(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  if (ShouldFailAt(TAVI_FAULT_WRITE, FdMatches(fd), FdPath(fd))) return -1;
  NEXT(pwrite64, PwriteFn);
  return next_pwrite64(fd, buffer, count, offset);
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
  if (ShouldFailAt(TAVI_FAULT_WRITE, FdMatches(StreamFd(stream)), FdPath(StreamFd(stream)))) {
    MarkStreamError(stream);
    return 0;
  }
  NEXT(fwrite, FwriteFn);
  return next_fwrite(buffer, size, count, stream);
}

int fflush(FILE* stream) {
  if (stream != NULL && ShouldFailAt(TAVI_FAULT_WRITE, FdMatches(StreamFd(stream)), FdPath(StreamFd(stream)))) {
    MarkStreamError(stream);
    return EOF;
  }
  NEXT(fflush, StreamFn);
  return next_fflush(stream);
}

int fsync(int fd) {
  if (ShouldFailAt(TAVI_FAULT_SYNC, FdMatches(fd), FdPath(fd))) return -1;
  NEXT(fsync, FdFn);
  return next_fsync(fd);
}

int fdatasync(int fd) {
  if (ShouldFailAt(TAVI_FAULT_SYNC, FdMatches(fd), FdPath(fd))) return -1;
  NEXT(fdatasync, FdFn);
  return next_fdatasync(fd);
}

int ftruncate(int fd, off_t length) {
  if (ShouldFailAt(TAVI_FAULT_TRUNCATE, FdMatches(fd), FdPath(fd))) return -1;
  NEXT(ftruncate, TruncateFn);
  return next_ftruncate(fd, length);
}

int ftruncate64(int fd, off_t length) {
  if (ShouldFailAt(TAVI_FAULT_TRUNCATE, FdMatches(fd), FdPath(fd))) return -1;
  NEXT(ftruncate64, TruncateFn);
  return next_ftruncate64(fd, length);
}

/* ---- closing ---- */

int close(int fd) {
  const int fail = ShouldFailAt(TAVI_FAULT_CLOSE, FdMatches(fd), FdPath(fd));
  NEXT(close, FdFn);
  ForgetPath(fd);
  const int result = next_close(fd);
  if (fail) {
    errno = g_armedErrno;
    return -1;
  }
  return result;
}

int fclose(FILE* stream) {
  const int fd = StreamFd(stream);
  const int fail = ShouldFailAt(TAVI_FAULT_CLOSE, FdMatches(fd), FdPath(fd));
  NEXT(fclose, StreamFn);
  ForgetPath(fd);
  const int result = next_fclose(stream);
  if (fail) {
    errno = g_armedErrno;
    return EOF;
  }
  return result;
}

/* ---- mapping ---- */

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  if (fd >= 0 && ShouldFailAt(TAVI_FAULT_MAP, FdMatches(fd), FdPath(fd))) return MAP_FAILED;
  NEXT(mmap, MmapFn);
  return next_mmap(address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  if (fd >= 0 && ShouldFailAt(TAVI_FAULT_MAP, FdMatches(fd), FdPath(fd))) return MAP_FAILED;
  NEXT(mmap64, MmapFn);
  return next_mmap64(address, length, protection, flags, fd, offset);
}

/* ---- names ---- */

int rename(const char* from, const char* to) {
  if (ShouldFailAt(TAVI_FAULT_RENAME, PathMatches(from) || PathMatches(to), from)) return -1;
  NEXT(rename, RenameFn);
  return next_rename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  char fullFrom[kPathLength];
  char fullTo[kPathLength];
  if (ShouldFailAt(TAVI_FAULT_RENAME,
                   PathMatches(AtPath(fromDir, from, fullFrom)) || PathMatches(AtPath(toDir, to, fullTo)),
                   AtPath(fromDir, from, fullFrom)))
    return -1;
  NEXT(renameat, RenameAtFn);
  return next_renameat(fromDir, from, toDir, to);
}

int unlink(const char* path) {
  if (ShouldFailAt(TAVI_FAULT_REMOVE, PathMatches(path), path)) return -1;
  NEXT(unlink, PathFn);
  return next_unlink(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  char full[kPathLength];
  if (ShouldFailAt(TAVI_FAULT_REMOVE, PathMatches(AtPath(dirfd, path, full)), AtPath(dirfd, path, full))) return -1;
  NEXT(unlinkat, UnlinkAtFn);
  return next_unlinkat(dirfd, path, flags);
}

int rmdir(const char* path) {
  if (ShouldFailAt(TAVI_FAULT_REMOVE, PathMatches(path), path)) return -1;
  NEXT(rmdir, PathFn);
  return next_rmdir(path);
}
