// A shim for LD_PRELOAD that makes the C library's I/O fail as a disk, a
// pipe or a signal can, chosen by CRID_SHIM (modes split by commas):
//   close-fails      close() of a descriptor above 2 closes it, then fails
//                    with EIO
//   write-and-close  write() above 2 fails with ENOSPC, close() then too
//   write-zero       the first write() to descriptor 1 or above 2 returns 0,
//                    errno left at EINTR as an earlier call may leave it
//   write-eintr      every other write() is interrupted (EINTR) before it
//                    writes anything
//   no-dev-null      /dev/null cannot be opened (ENOENT)
//   no-pipe          pipe() and pipe2() fail with EMFILE, as where no two
//                    descriptors are free
//   temps-taken      the first CRID_SHIM_TAKEN new temporary files fail with
//                    EEXIST, as names another user made first would
//   proc-fd-refused  an open of /proc/self/fd/N fails with EACCES, as where
//                    procfs is mounted but may not be searched
//   grow-on-measure  a file opened as NAME.grow.crid grows to 17 MiB right
//                    after the first lseek() to its end, as a writer may
//   no-dup-stdin     fcntl() cannot duplicate descriptor 0 (EMFILE), as
//                    under an `ulimit -n` that leaves no number free
//   fchmod-fails     fchmod() fails with EPERM, as on a FAT file system
//   fsync-fails      fsync() fails with ENOSPC, as on a network share
//   fstat-fails      fstat() of a descriptor opened as NAME.nfo fails with EIO
//   read-fails       read() of a descriptor above 2 fails with EIO
//   read-eintr       every other read() or pread() of a descriptor above 2
//                    is interrupted (EINTR) before it reads anything, so
//                    each read is interrupted once
//   check-blocked    says on stderr where a temporary file is made or
//                    renamed or unlinked while an ending signal (SIGHUP,
//                    SIGINT, SIGTERM, the last real-time one) is not
//                    blocked, and when a name renamed away is unlinked
//                    afterwards (it could be another file's by then) or a
//                    standard descriptor is closed
//   clock            the real-time clock reads CRID_SHIM_CLOCK, nanoseconds
//                    since 1970
//   change-on-read   the first read of a file opened as NAME.crid sets the
//                    file's times to now, as a change would
//   cut-on-read      that read cuts the file to 100 bytes instead and is
//                    interrupted (EINTR), as a writer cutting it and a
//                    signal may
//   chmod-on-read    that read sets the file's mode again instead, which
//                    moves only its change time
//   nfo-on-read      that read makes NAME.nfo beside it instead, another
//                    user's (65534), as that user may in a shared folder
//   fifo-on-open     a file named NAME.fifo.crid is a FIFO by the time it
//                    is opened to be read (not at an O_PATH look), as if
//                    swapped after a look at it
//   swap-on-open     a file named NAME.swap.nfo is another file with the
//                    same bytes by the time it is opened
//   short-reads      read() and pread() give at most half of what is asked
//                    (a byte at least), as a pipe or a network share may
//   syncfs-fails     syncfs() fails with ENOSPC, as a full disk may
//   rename-fails     rename() and renameat() fail with EIO, as a network
//                    share may
//   syncfs-signal    syncfs() raises SIGTERM first, as a signal in the middle
//                    of a batch of documents would come; only the
//                    CRID_SHIM_SIGNAL_AT-th call does, where that is set
//   temps-swapped    syncfs() first renames each temporary file in the
//                    folder it is given away (NAME~) and puts another file
//                    in its place, as another user of a group's folder may;
//                    fsync() of a temporary file does so with that file
//   temp-modes       says on stderr the mode each temporary file is made
//                    with, before any fchmod
//   count-flushes    says on stderr at exit how many syncfs(), fsync() and
//                    fdatasync() calls were made
//   malloc-most      malloc(), calloc() and realloc() of more than
//                    CRID_SHIM_MALLOC_MOST bytes fail (ENOMEM), as memory
//                    that runs out for one large text would
//   odd-links        a link whose target is `leer` reads as empty, as a
//                    link of another system's file system may; one whose
//                    target is `kaputt` cannot be read (EIO), as a link
//                    swapped or gone since it was looked at
//   unknown-types    readdir() gives every entry's type as DT_UNKNOWN, as
//                    file systems that do not store it do
//   largest-write    says on stderr at exit how many bytes the largest
//                    write() to descriptor 1 held, and how many all of them
//   link-swapped     an open of a link named NAME.swapped.crid, refused as a
//                    link (ELOOP), leaves an empty regular file in its
//                    place, as another user may swap one for the other
//                    between an open and a look
//   no-path-statfs   fstatfs() of an O_PATH descriptor fails with EBADF, as
//                    on kernels before 3.12
//   fifo-swapped     right after the first O_PATH open of a name ending in
//                    .swapped.fifo, that FIFO is renamed to NAME~ and another
//                    FIFO, which nobody reads, made in its place, as another
//                    user of the folder may between a look and an open
// The tests run the tools under it; it is built for the host only.

// Both open and open64 are defined here, so neither may stand for the other.
#undef _FILE_OFFSET_BITS

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

namespace {

// Whether `name` is among the modes of CRID_SHIM, a list split by commas.
bool mode(const char* name) {
  const char* m = getenv("CRID_SHIM");
  const size_t length = strlen(name);
  for (const char* at = m; at != nullptr;) {
    const char* comma = strchr(at, ',');
    const size_t n = comma != nullptr ? static_cast<size_t>(comma - at) : strlen(at);
    if (n == length && strncmp(at, name, length) == 0) return true;
    at = comma != nullptr ? comma + 1 : nullptr;
  }
  return false;
}

// Whether `path`, of `length` bytes, ends in `suffix`.
bool ends_in(const char* path, size_t length, const char* suffix) {
  const size_t n = strlen(suffix);
  return length > n && strcmp(path + length - n, suffix) == 0;
}

template <typename F>
F next(const char* symbol) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}

char changing_path[4096];
int changing_folder = AT_FDCWD;  // The folder changing_path is taken in.
int changing_fd = -1;
int unlooked_fd = -1;
int growing_fd = -1;

void check_blocked(const char* call);

// Whether `path` names a temporary file of the tools': .crid-XXXXXX.
bool is_temp(const char* path) {
  const char* slash = strrchr(path, '/');
  return strncmp(slash != nullptr ? slash + 1 : path, ".crid-", 6) == 0;
}

using OpenAt = int (*)(int, const char*, int, ...);

int open_as(const char* symbol, int folder, const char* path, int flags, va_list args) {
  mode_t m = 0;
  if (flags & (O_CREAT | O_TMPFILE)) m = static_cast<mode_t>(va_arg(args, int));
  if ((flags & O_CREAT) && is_temp(path)) {
    check_blocked("mkostemp");
    if (mode("temp-modes")) {
      char line[64];
      const int n = snprintf(line, sizeof line, "shim: temporary file made with mode %04o\n",
                             static_cast<unsigned>(m));
      if (n > 0) next<ssize_t (*)(int, const void*, size_t)>("write")(2, line, static_cast<size_t>(n));
    }
  }
  const OpenAt open_at = [](const char* name) {
    return next<OpenAt>(strstr(name, "64") != nullptr ? "openat64" : "openat");
  }(symbol);
  if (mode("no-dev-null") && strcmp(path, "/dev/null") == 0) {
    errno = ENOENT;
    return -1;
  }
  static long taken = 0;
  if (mode("temps-taken") && (flags & O_EXCL) && is_temp(path) &&
      taken++ < strtol(getenv("CRID_SHIM_TAKEN"), nullptr, 10)) {
    errno = EEXIST;
    return -1;
  }
  if (mode("proc-fd-refused") && strncmp(path, "/proc/self/fd/", 14) == 0) {
    errno = EACCES;
    return -1;
  }
  const size_t length = strlen(path);
  if (mode("fifo-on-open") && (flags & O_PATH) == 0 && ends_in(path, length, ".fifo.crid")) {
    unlinkat(folder, path, 0);
    mkfifoat(folder, path, 0644);
  }
  if (mode("swap-on-open") && ends_in(path, length, ".swap.nfo") &&
      length + 2 <= sizeof changing_path) {
    // A copy of the file renamed into its place: the same bytes, another
    // inode.
    char copy[sizeof changing_path];
    snprintf(copy, sizeof copy, "%s~", path);
    const int from = open_at(folder, path, O_RDONLY);
    const int to = open_at(folder, copy, O_WRONLY | O_CREAT, 0644);
    char buf[4096];
    for (ssize_t n; (n = read(from, buf, sizeof buf)) > 0;) {
      if (write(to, buf, static_cast<size_t>(n)) != n) break;
    }
    close(from);
    close(to);
    next<int (*)(int, const char*, int, const char*)>("renameat")(folder, copy, folder, path);
  }
  const int fd = open_at(folder, path, flags, m);
  static bool fifo_swapped = false;
  if (mode("fifo-swapped") && fd >= 0 && (flags & O_PATH) != 0 && !fifo_swapped &&
      ends_in(path, length, ".swapped.fifo") && length + 2 <= sizeof changing_path) {
    fifo_swapped = true;
    char away[sizeof changing_path];
    snprintf(away, sizeof away, "%s~", path);
    next<int (*)(int, const char*, int, const char*)>("renameat")(folder, path, folder, away);
    mkfifoat(folder, path, 0666);
  }
  if (mode("link-swapped") && fd < 0 && errno == ELOOP && (flags & O_PATH) == 0 &&
      ends_in(path, length, ".swapped.crid")) {
    const int refused = errno;
    next<int (*)(int, const char*, int)>("unlinkat")(folder, path, 0);
    const int made = open_at(folder, path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (made >= 0) next<int (*)(int)>("close")(made);
    errno = refused;
  }
  if (mode("fstat-fails") && ends_in(path, length, ".nfo")) {
    unlooked_fd = fd;
  }
  if (mode("grow-on-measure") && (flags & O_PATH) == 0 && ends_in(path, length, ".grow.crid")) {
    growing_fd = fd;
  }
  if ((mode("change-on-read") || mode("chmod-on-read") || mode("nfo-on-read") ||
       mode("cut-on-read")) && fd >= 0 &&
      ends_in(path, length, ".crid") && length < sizeof changing_path) {
    memcpy(changing_path, path, length + 1);
    if (changing_folder != AT_FDCWD) next<int (*)(int)>("close")(changing_folder);
    changing_folder = folder == AT_FDCWD ? AT_FDCWD : fcntl(folder, F_DUPFD_CLOEXEC, 3);
    changing_fd = fd;
  }
  return fd;
}

// In change-on-read, chmod-on-read, nfo-on-read and cut-on-read mode,
// changes the file opened last as NAME.crid, or its folder, when `fd` is its
// descriptor, once. True where the read is to fail as interrupted.
bool change_on_read(int fd) {
  if (fd != changing_fd) return false;
  changing_fd = -1;
  if (mode("cut-on-read")) {
    const int file = next<OpenAt>("openat")(changing_folder, changing_path, O_WRONLY | O_CLOEXEC);
    if (file >= 0) {
      if (ftruncate(file, 100) != 0) {
        // Left as it was: the test then sees the whole file read.
      }
      next<int (*)(int)>("close")(file);
    }
    return true;
  }
  if (mode("chmod-on-read")) {
    struct stat st;
    if (fstat(fd, &st) == 0) fchmodat(changing_folder, changing_path, st.st_mode & 07777, 0);
  } else if (mode("nfo-on-read")) {
    char nfo[sizeof changing_path];
    snprintf(nfo, sizeof nfo, "%.*s.nfo", static_cast<int>(strlen(changing_path) - 5),
             changing_path);
    const int made = next<OpenAt>("openat")(changing_folder, nfo, O_WRONLY | O_CREAT | O_EXCL,
                                            0644);
    if (made >= 0) {
      if (write(made, "fremd\n", 6) != 6 || fchown(made, 65534, 65534) != 0) {
        unlinkat(changing_folder, nfo, 0);
      }
      close(made);
    }
  } else {
    utimensat(changing_folder, changing_path, nullptr, 0);
  }
  return false;
}

// In check-blocked mode, says on stderr which ending signal is not
// blocked at `call`.
void check_blocked(const char* call) {
  if (!mode("check-blocked")) return;
  sigset_t now;
  sigprocmask(SIG_BLOCK, nullptr, &now);
  const int ending[] = {SIGHUP, SIGINT, SIGTERM, SIGRTMAX};
  for (const int s : ending) {
    if (!sigismember(&now, s)) {
      char line[80];
      const int n = snprintf(line, sizeof line, "shim: signal %d not blocked at %s\n", s, call);
      if (n > 0) {
        next<ssize_t (*)(int, const void*, size_t)>("write")(2, line, static_cast<size_t>(n));
      }
    }
  }
}

}  // namespace

extern "C" {

int mkostemp64(char* name, int flags) {
  check_blocked("mkostemp");
  return next<int (*)(char*, int)>("mkostemp64")(name, flags);
}

static char renamed_away[4096];

int rename(const char* from, const char* to) {
  check_blocked("rename");
  if (mode("rename-fails")) {
    errno = EIO;
    return -1;
  }
  const int result = next<int (*)(const char*, const char*)>("rename")(from, to);
  if (result == 0 && strlen(from) < sizeof renamed_away) strcpy(renamed_away, from);
  return result;
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  check_blocked("rename");
  if (mode("rename-fails")) {
    errno = EIO;
    return -1;
  }
  const int result = next<int (*)(int, const char*, int, const char*)>("renameat")(
      from_folder, from, to_folder, to);
  if (result == 0 && strlen(from) < sizeof renamed_away) strcpy(renamed_away, from);
  return result;
}

struct dirent* readdir(DIR* dir) {
  struct dirent* e = next<struct dirent* (*)(DIR*)>("readdir")(dir);
  if (e != nullptr && mode("unknown-types")) e->d_type = DT_UNKNOWN;
  return e;
}

struct dirent64* readdir64(DIR* dir) {
  struct dirent64* e = next<struct dirent64* (*)(DIR*)>("readdir64")(dir);
  if (e != nullptr && mode("unknown-types")) e->d_type = DT_UNKNOWN;
  return e;
}

int unlinkat(int folder, const char* path, int flags) {
  if (is_temp(path)) check_blocked("unlink");
  if (mode("check-blocked") && renamed_away[0] != '\0' && strcmp(path, renamed_away) == 0) {
    const char line[] = "shim: a name renamed away is unlinked\n";
    next<ssize_t (*)(int, const void*, size_t)>("write")(2, line, sizeof line - 1);
  }
  return next<int (*)(int, const char*, int)>("unlinkat")(folder, path, flags);
}

int unlink(const char* path) {
  if (is_temp(path)) check_blocked("unlink");
  if (mode("check-blocked") && renamed_away[0] != '\0' && strcmp(path, renamed_away) == 0) {
    const char line[] = "shim: a name renamed away is unlinked\n";
    next<ssize_t (*)(int, const void*, size_t)>("write")(2, line, sizeof line - 1);
  }
  return next<int (*)(const char*)>("unlink")(path);
}

static int syncfs_calls = 0, fsync_calls = 0;

__attribute__((destructor)) static void say_flushes() {
  if (!mode("count-flushes")) return;
  char line[80];
  const int n = snprintf(line, sizeof line, "shim: %d syncfs, %d fsync\n", syncfs_calls,
                         fsync_calls);
  if (n > 0) next<ssize_t (*)(int, const void*, size_t)>("write")(2, line, static_cast<size_t>(n));
}

// In temps-swapped mode: the temporary file `name` in `folder` moved away
// to NAME~, another's file put at its name.
static void swap_temp(int folder, const char* name) {
  char away[4100];
  snprintf(away, sizeof away, "%s~", name);
  next<int (*)(int, const char*, int, const char*)>("renameat")(folder, name, folder, away);
  const int other = next<OpenAt>("openat")(folder, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (other >= 0) {
    if (write(other, "fremd\n", 6) != 6) {
    }
    next<int (*)(int)>("close")(other);
  }
}

int pipe(int ends[2]) {
  if (mode("no-pipe")) {
    errno = EMFILE;
    return -1;
  }
  return next<int (*)(int*)>("pipe")(ends);
}

int pipe2(int ends[2], int flags) {
  if (mode("no-pipe")) {
    errno = EMFILE;
    return -1;
  }
  return next<int (*)(int*, int)>("pipe2")(ends, flags);
}

int syncfs(int fd) {
  ++syncfs_calls;
  if (mode("temps-swapped")) {
    const int folder = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (DIR* d = fdopendir(folder)) {
      while (const struct dirent* e = readdir(d)) {
        if (!is_temp(e->d_name) || strchr(e->d_name, '~') != nullptr) continue;
        swap_temp(dirfd(d), e->d_name);
      }
      closedir(d);
    }
  }
  const char* at = getenv("CRID_SHIM_SIGNAL_AT");
  if (mode("syncfs-signal") && (at == nullptr || strtol(at, nullptr, 10) == syncfs_calls)) {
    raise(SIGTERM);
  }
  if (mode("syncfs-fails")) {
    errno = ENOSPC;
    return -1;
  }
  return next<int (*)(int)>("syncfs")(fd);
}

int fdatasync(int fd) {
  ++fsync_calls;
  return next<int (*)(int)>("fdatasync")(fd);
}

int fsync(int fd) {
  ++fsync_calls;
  if (mode("temps-swapped")) {
    char entry[40], path[4096];
    snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(entry, path, sizeof path - 2);
    if (n > 0) {
      path[n] = '\0';
      if (is_temp(path)) swap_temp(AT_FDCWD, path);
    }
  }
  if (mode("fsync-fails")) {
    errno = ENOSPC;
    return -1;
  }
  return next<int (*)(int)>("fsync")(fd);
}

int fchmod(int fd, mode_t mode_bits) {
  if (mode("fchmod-fails")) {
    errno = EPERM;
    return -1;
  }
  return next<int (*)(int, mode_t)>("fchmod")(fd, mode_bits);
}

int fstat64(int fd, struct stat64* st) {
  if (fd >= 0 && fd == unlooked_fd) {
    errno = EIO;
    return -1;
  }
  return next<int (*)(int, struct stat64*)>("fstat64")(fd, st);
}

int fstat(int fd, struct stat* st) { return fstat64(fd, reinterpret_cast<struct stat64*>(st)); }

int clock_gettime(clockid_t clock, struct timespec* now) {
  if (mode("clock") && clock == CLOCK_REALTIME) {
    const long long ns = strtoll(getenv("CRID_SHIM_CLOCK"), nullptr, 10);
    now->tv_sec = static_cast<time_t>(ns / 1000000000);
    now->tv_nsec = static_cast<long>(ns % 1000000000);
    return 0;
  }
  return next<int (*)(clockid_t, struct timespec*)>("clock_gettime")(clock, now);
}

// In short-reads mode, half of `count`, else all of it.
static size_t to_read(size_t count) { return mode("short-reads") && count > 1 ? count / 2 : count; }

// In read-eintr mode, whether this read of `fd` is the one interrupted
// (errno set): every other one above descriptor 2.
static bool interrupted(int fd) {
  static bool interrupt = true;
  if (!mode("read-eintr") || fd <= 2) return false;
  interrupt = !interrupt;
  if (interrupt) return false;
  errno = EINTR;
  return true;
}

// In grow-on-measure mode, after a measure of `fd`'s end, grows the file.
static void grow_after(int fd, int whence) {
  if (fd != growing_fd || whence != SEEK_END) return;
  growing_fd = -1;
  char entry[40];
  snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  truncate(entry, 17 << 20);
}

off_t lseek(int fd, off_t offset, int whence) {
  const off_t end = next<off_t (*)(int, off_t, int)>("lseek")(fd, offset, whence);
  grow_after(fd, whence);
  return end;
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  const off64_t end = next<off64_t (*)(int, off64_t, int)>("lseek64")(fd, offset, whence);
  grow_after(fd, whence);
  return end;
}

ssize_t pread(int fd, void* data, size_t count, off_t at) {
  if (change_on_read(fd) || interrupted(fd)) {
    errno = EINTR;
    return -1;
  }
  return next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, data, to_read(count), at);
}

ssize_t pread64(int fd, void* data, size_t count, off64_t at) {
  if (change_on_read(fd) || interrupted(fd)) {
    errno = EINTR;
    return -1;
  }
  return next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64")(fd, data, to_read(count), at);
}

int close(int fd) {
  if (mode("check-blocked") && fd >= 0 && fd <= 2) {
    const char line[] = "shim: a standard descriptor is closed\n";
    next<ssize_t (*)(int, const void*, size_t)>("write")(2, line, sizeof line - 1);
  }
  const int result = next<int (*)(int)>("close")(fd);
  if (fd > 2 && (mode("close-fails") || mode("write-and-close"))) {
    errno = EIO;
    return -1;
  }
  return result;
}

static size_t largest_write = 0, all_writes = 0;

__attribute__((destructor)) static void say_largest_write() {
  if (!mode("largest-write")) return;
  char line[80];
  const int n = snprintf(line, sizeof line, "shim: largest write %zu of %zu\n", largest_write,
                         all_writes);
  if (n > 0) next<ssize_t (*)(int, const void*, size_t)>("write")(2, line, static_cast<size_t>(n));
}

ssize_t read(int fd, void* data, size_t count) {
  if (mode("read-fails") && fd > 2) {
    errno = EIO;
    return -1;
  }
  if (interrupted(fd)) return -1;
  return next<ssize_t (*)(int, void*, size_t)>("read")(fd, data, to_read(count));
}

ssize_t write(int fd, const void* data, size_t count) {
  static bool zero_done = false;
  if (mode("largest-write") && fd == 1) {
    if (count > largest_write) largest_write = count;
    all_writes += count;
  }
  static bool interrupt = true;
  if (mode("write-and-close") && fd > 2) {
    errno = ENOSPC;
    return -1;
  }
  if (mode("write-zero") && fd != 2 && !zero_done) {
    zero_done = true;
    errno = EINTR;
    return 0;
  }
  if (mode("write-eintr")) {
    interrupt = !interrupt;
    if (!interrupt) {
      errno = EINTR;
      return -1;
    }
  }
  return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, count);
}

static int shim_fcntl(const char* symbol, int fd, int command, va_list args) {
  void* argument = va_arg(args, void*);
  if (mode("no-dup-stdin") && fd == 0 && (command == F_DUPFD || command == F_DUPFD_CLOEXEC)) {
    errno = EMFILE;
    return -1;
  }
  return next<int (*)(int, int, void*)>(symbol)(fd, command, argument);
}

int fcntl(int fd, int command, ...) {
  va_list args;
  va_start(args, command);
  const int result = shim_fcntl("fcntl", fd, command, args);
  va_end(args);
  return result;
}

int fcntl64(int fd, int command, ...) {
  va_list args;
  va_start(args, command);
  const int result = shim_fcntl("fcntl64", fd, command, args);
  va_end(args);
  return result;
}

ssize_t readlinkat(int folder, const char* path, char* target, size_t size) {
  const ssize_t n =
      next<ssize_t (*)(int, const char*, char*, size_t)>("readlinkat")(folder, path, target, size);
  if (mode("odd-links") && n == 4 && strncmp(target, "leer", 4) == 0) return 0;
  if (mode("odd-links") && n == 6 && strncmp(target, "kaputt", 6) == 0) {
    errno = EIO;
    return -1;
  }
  return n;
}

// In no-path-statfs mode, whether `fd` is an O_PATH descriptor, which
// fstatfs() then refuses.
static bool refused_statfs(int fd) {
  if (!mode("no-path-statfs")) return false;
  const int flags = next<int (*)(int, int, ...)>("fcntl")(fd, F_GETFL);
  if (flags < 0 || (flags & O_PATH) == 0) return false;
  errno = EBADF;
  return true;
}

int fstatfs(int fd, struct statfs* fs) {
  return refused_statfs(fd) ? -1 : next<int (*)(int, struct statfs*)>("fstatfs")(fd, fs);
}

int fstatfs64(int fd, struct statfs64* fs) {
  return refused_statfs(fd) ? -1 : next<int (*)(int, struct statfs64*)>("fstatfs64")(fd, fs);
}

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

// In malloc-most mode, whether `size` bytes are more than may be had.
static bool too_much(size_t size) {
  if (!mode("malloc-most")) return false;
  const char* most = getenv("CRID_SHIM_MALLOC_MOST");
  if (most == nullptr || size <= strtoull(most, nullptr, 10)) return false;
  errno = ENOMEM;
  return true;
}

void* malloc(size_t size) { return too_much(size) ? nullptr : __libc_malloc(size); }

void* calloc(size_t count, size_t size) {
  return count != 0 && too_much(count * size) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) { return too_much(size) ? nullptr : __libc_realloc(p, size); }

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_as("open", AT_FDCWD, path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_as("open64", AT_FDCWD, path, flags, args);
  va_end(args);
  return fd;
}

int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_as("openat", folder, path, flags, args);
  va_end(args);
  return fd;
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_as("openat64", folder, path, flags, args);
  va_end(args);
  return fd;
}

}  // extern "C"
