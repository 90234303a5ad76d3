// A preloaded library that makes chosen file calls fail as a failing disk does. See FaultShim.h.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

// These are bit flags; callKinds ORs them together, and kindsFromText builds them from names.
#define KIND_READ 1u
#define KIND_WRITE 2u
#define KIND_SYNC 4u
#define KIND_RENAME 8u
#define KIND_OPEN 16u

// The lock guards all the state below; armed is also read without it as a quick check and is
// checked again under the lock.
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static volatile int armed;
static char pattern[512];
static unsigned kinds;
static long skip;
static long times;  // 0: for good
static int error;
static int kills;
static long matched;  // matching calls seen since armed
static long failed;   // of them, made to fail

// Arming resets both counters; negative skip and fail counts become 0, an errorNumber of 0 becomes
// EIO, and a null or empty path or zero kinds leaves the shim disarmed. Patterns are cut to 511
// characters.
__attribute__((visibility("default"))) void kavro_fault_arm(const char* path, unsigned callKinds,
                                                            long skipCalls, long failTimes, int errorNumber,
                                                            int killInstead) {
  pthread_mutex_lock(&lock);
  snprintf(pattern, sizeof pattern, "%s", path ? path : "");
  kinds = callKinds;
  skip = skipCalls < 0 ? 0 : skipCalls;
  times = failTimes < 0 ? 0 : failTimes;
  error = errorNumber ? errorNumber : EIO;
  kills = killInstead;
  matched = 0;
  failed = 0;
  armed = pattern[0] != '\0' && kinds != 0;
  pthread_mutex_unlock(&lock);
}

// The counters are kept, so matched and failed can still be read after disarming.
__attribute__((visibility("default"))) void kavro_fault_disarm(void) {
  pthread_mutex_lock(&lock);
  armed = 0;
  pthread_mutex_unlock(&lock);
}

__attribute__((visibility("default"))) long kavro_fault_matched(void) {
  pthread_mutex_lock(&lock);
  long n = matched;
  pthread_mutex_unlock(&lock);
  return n;
}

__attribute__((visibility("default"))) long kavro_fault_failed(void) {
  pthread_mutex_lock(&lock);
  long n = failed;
  pthread_mutex_unlock(&lock);
  return n;
}

static unsigned kindsFromText(const char* text) {
  // When unset or empty, only read, write and sync are faulted, not rename or open. Names match as
  // substrings, so "read,rename" gives read and rename.
  if (!text || !*text) return KIND_READ | KIND_WRITE | KIND_SYNC;
  unsigned k = 0;
  if (strstr(text, "read")) k |= KIND_READ;
  if (strstr(text, "write")) k |= KIND_WRITE;
  if (strstr(text, "sync")) k |= KIND_SYNC;
  if (strstr(text, "rename")) k |= KIND_RENAME;
  if (strstr(text, "open")) k |= KIND_OPEN;
  return k;
}

static int errorFromText(const char* text) {
  if (!text || !*text || strcmp(text, "EIO") == 0) return EIO;
  if (strcmp(text, "ENOSPC") == 0) return ENOSPC;
  if (strcmp(text, "EROFS") == 0) return EROFS;
  if (strcmp(text, "EDQUOT") == 0) return EDQUOT;
  // Unknown names are read as a number; text that is not numeric gives 0, which arming turns into
  // EIO.
  return atoi(text);
}

__attribute__((constructor)) static void armFromEnvironment(void) {
  const char* path = getenv("KAVRO_FAULT_PATH");
  if (!path || !*path) return;
  const char* s = getenv("KAVRO_FAULT_SKIP");
  const char* t = getenv("KAVRO_FAULT_TIMES");
  const char* a = getenv("KAVRO_FAULT_ACTION");
  // Runs when the library is loaded; with no count given, skip defaults to 0 and the fault count
  // to one call.
  kavro_fault_arm(path, kindsFromText(getenv("KAVRO_FAULT_CALLS")), s ? atol(s) : 0, t ? atol(t) : 1,
                  errorFromText(getenv("KAVRO_FAULT_ERRNO")), a && strcmp(a, "kill") == 0);
}

static int pathMatches(const char* path) {
  size_t n = strlen(pattern);
  // A pattern ending in '$' must match the path's end, and a lone "$" matches every path; any
  // other pattern may match anywhere in the path.
  if (n > 0 && pattern[n - 1] == '$') {  // anchored at the path's end
    size_t len = strlen(path);
    return len >= n - 1 && memcmp(path + len - (n - 1), pattern, n - 1) == 0;
  }
  return strstr(path, pattern) != NULL;
}

// Whether this call fails (errno set); a kill never returns.
static int faultFor(unsigned kind, const char* path, const char* otherPath) {
  if (!armed) return 0;
  int fail = 0;
  pthread_mutex_lock(&lock);
  if (armed && (kinds & kind) && ((path && pathMatches(path)) || (otherPath && pathMatches(otherPath)))) {
    // With skip 2 and times 1, matching calls 0 and 1 pass, call 2 fails and call 3 passes again;
    // with times 0, every call from 2 on fails.
    long n = matched++;
    fail = n >= skip && (times == 0 || n < skip + times);
    if (fail) ++failed;
  }
  // The error and action are copied under the lock, so the lock is not held while raising the
  // signal or setting errno.
  int err = error;
  int kill = kills;
  pthread_mutex_unlock(&lock);
  if (!fail) return 0;
  // SIGKILL cannot be caught, so the process ends at once, in the middle of the call.
  if (kill) raise(SIGKILL);
  errno = err;
  return 1;
}

// The descriptor is turned back into a path through /proc/self/fd; if that link cannot be read,
// the call is not faulted.
static int faultForFd(unsigned kind, int fd) {
  if (!armed || !(kinds & kind)) return 0;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink does not terminate its result, hence the room left for the terminator and the
  // explicit one set below.
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  return faultFor(kind, path, NULL);
}

// A relative path is joined to its directory descriptor's path. Absolute paths and paths relative
// to the working directory are matched as given.
static int faultForAt(unsigned kind, int dirfd, const char* path, int dirfd2, const char* path2) {
  if (!armed || !(kinds & kind)) return 0;
  char full[2][4096];
  const char* paths[2] = {path, path2};
  int dirs[2] = {dirfd, dirfd2};
  for (int i = 0; i < 2; ++i) {
    if (!paths[i] || paths[i][0] == '/' || dirs[i] == AT_FDCWD) continue;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirs[i]);
    ssize_t n = readlink(link, full[i], sizeof full[i] - 1);
    if (n <= 0) continue;
    snprintf(full[i] + n, sizeof full[i] - (size_t)n, "/%s", paths[i]);
    paths[i] = full[i];
  }
  return faultFor(kind, paths[0], paths[1]);
}

// The next definition after this library's: the sanitizer's or the C library's.
#define REAL(name)                      \
  static __typeof__(&name) real_##name; \
  if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

// Every wrapper below checks for a fault first and, on a fault, returns -1 with errno already set,
// so the real call never runs.
__attribute__((visibility("default"))) ssize_t read(int fd, void* buf, size_t n) {
  REAL(read);
  if (faultForFd(KIND_READ, fd)) return -1;
  return real_read(fd, buf, n);
}

__attribute__((visibility("default"))) ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  REAL(pread);
  if (faultForFd(KIND_READ, fd)) return -1;
  return real_pread(fd, buf, n, at);
}

__attribute__((visibility("default"))) ssize_t pread64(int fd, void* buf, size_t n, off64_t at) {
  REAL(pread64);
  if (faultForFd(KIND_READ, fd)) return -1;
  return real_pread64(fd, buf, n, at);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buf, size_t n) {
  REAL(write);
  if (faultForFd(KIND_WRITE, fd)) return -1;
  return real_write(fd, buf, n);
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  REAL(pwrite);
  if (faultForFd(KIND_WRITE, fd)) return -1;
  return real_pwrite(fd, buf, n, at);
}

__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  REAL(pwrite64);
  if (faultForFd(KIND_WRITE, fd)) return -1;
  return real_pwrite64(fd, buf, n, at);
}

// Truncation is counted as a write.
__attribute__((visibility("default"))) int ftruncate(int fd, off_t size) {
  REAL(ftruncate);
  if (faultForFd(KIND_WRITE, fd)) return -1;
  return real_ftruncate(fd, size);
}

__attribute__((visibility("default"))) int ftruncate64(int fd, off64_t size) {
  REAL(ftruncate64);
  if (faultForFd(KIND_WRITE, fd)) return -1;
  return real_ftruncate64(fd, size);
}

__attribute__((visibility("default"))) int fsync(int fd) {
  REAL(fsync);
  if (faultForFd(KIND_SYNC, fd)) return -1;
  return real_fsync(fd);
}

__attribute__((visibility("default"))) int fdatasync(int fd) {
  REAL(fdatasync);
  if (faultForFd(KIND_SYNC, fd)) return -1;
  return real_fdatasync(fd);
}

// A rename matches when either its source or its destination matches the pattern.
__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  REAL(rename);
  if (faultForAt(KIND_RENAME, AT_FDCWD, from, AT_FDCWD, to)) return -1;
  return real_rename(from, to);
}

__attribute__((visibility("default"))) int renameat(int fromDir, const char* from, int toDir,
                                                    const char* to) {
  REAL(renameat);
  if (faultForAt(KIND_RENAME, fromDir, from, toDir, to)) return -1;
  return real_renameat(fromDir, from, toDir, to);
}

__attribute__((visibility("default"))) int renameat2(int fromDir, const char* from, int toDir, const char* to,
                                                     unsigned flags) {
  REAL(renameat2);
  if (faultForAt(KIND_RENAME, fromDir, from, toDir, to)) return -1;
  return real_renameat2(fromDir, from, toDir, to, flags);
}

// Opens fail as a folder that takes no new file does; the mode is there only with O_CREAT or
// O_TMPFILE.
static mode_t modeOf(int flags, va_list args) {
  // O_TMPFILE includes the directory flag, so all its bits are required. The mode is read as an
  // int because variadic arguments are promoted, and it is passed as 0 when absent.
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  REAL(open);
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  // Only the path is matched; the flags play no part in choosing the fault.
  if (faultForAt(KIND_OPEN, AT_FDCWD, path, AT_FDCWD, NULL)) return -1;
  return real_open(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  REAL(open64);
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  if (faultForAt(KIND_OPEN, AT_FDCWD, path, AT_FDCWD, NULL)) return -1;
  return real_open64(path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dir, const char* path, int flags, ...) {
  REAL(openat);
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  // A relative path is resolved against dir before matching.
  if (faultForAt(KIND_OPEN, dir, path, AT_FDCWD, NULL)) return -1;
  return real_openat(dir, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dir, const char* path, int flags, ...) {
  REAL(openat64);
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  if (faultForAt(KIND_OPEN, dir, path, AT_FDCWD, NULL)) return -1;
  return real_openat64(dir, path, flags, mode);
}
