#include "present/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "present/terminal.h"
#include "record/path_walk.h"

namespace {

// The signals whose default action ends the process and that a process
// may catch: the standard ones (no two of these names share a number),
// then the real-time ones.
struct EndingSignals {
  int numbers[192];
  std::size_t count = 0;
  EndingSignals() {
    static const int kFixed[] = {
        SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,
        SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU, SIGXFSZ,
        SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
#ifdef SIGEMT
        SIGEMT,
#endif
    };
    for (const int s : kFixed) add(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) add(s);
  }
  void add(int s) {
    if (count < sizeof numbers / sizeof numbers[0]) numbers[count++] = s;
  }
};

const EndingSignals& ending() {
  static const EndingSignals signals;
  return signals;
}

// The temporary files that exist now, for the signal handler: each its
// held folder and its name, in fixed slots, as the handler may not
// allocate. Slots are taken and given back with the signals blocked.
constexpr std::size_t kPendingSlots = 256;
struct PendingTemp {
  volatile sig_atomic_t used;
  int folder;
  char name[64];
};
PendingTemp pending[kPendingSlots];
std::size_t guards_alive = 0;  // Guards with a slot; the handlers stand while any has.

// Removes the temporary files, then ends the process by the same signal,
// so that the caller sees the status it would have seen. The signal is
// blocked while the handler runs, so it ends the process on return.
extern "C" void remove_temp_and_end(int signal_number) {
  for (PendingTemp& p : pending) {
    if (p.used) ::unlinkat(p.folder, p.name, 0);
    p.used = 0;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
}

// Closes `fd`, keeping the errno of an earlier failure.
bool close_keeping_errno(int fd, bool ok) {
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  if (!ok) errno = saved;
  return ok && closed;
}

// The text of the small file `name` in `folder` (its first 4 KiB), empty
// where it cannot be read.
std::string small_file(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "";
  char text[4096];
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, text + got, sizeof text - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got == sizeof text) break;
  }
  ::close(fd);
  return std::string(text, got);
}

// The number after `key` at the start of a line of `text`, read as `base`;
// false where there is none.
bool number_in(const std::string& text, const char* key, int base, long& number) {
  const std::size_t length = std::strlen(key);
  std::size_t at = 0;  // The start of a line.
  while (text.compare(at, length, key) != 0) {
    at = text.find('\n', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  const char* start = text.c_str() + at + length;
  char* end;
  errno = 0;
  number = std::strtol(start, &end, base);
  return errno == 0 && end != start;
}

// Whether the descriptor entry `name` in the fd folder `folder` of procfs
// is open for writing, by its fdinfo flags.
bool open_for_writing(int folder, const std::string& name) {
  long flags;
  return number_in(small_file(folder, "../fdinfo/" + name), "flags:", 8, flags) &&
         (flags & O_ACCMODE) != O_RDONLY;
}

}  // namespace

// While it lives, the ending signals remove its temporary file first,
// and those of every other guard. Signals that the caller ignores stay
// ignored. The handlers run without SA_RESTART; they end the process, so no
// call they interrupt goes on.
class TempGuard {
 public:
  // Blocks the ending signals while the file is made and named.
  TempGuard() {
    sigemptyset(&ending_);
    const EndingSignals& e = ending();
    for (std::size_t k = 0; k < e.count; ++k) sigaddset(&ending_, e.numbers[k]);
    ::sigprocmask(SIG_BLOCK, &ending_, &before_);
  }
  // Called with the name once the file exists: the handlers take over and
  // the signals are let through. False while every slot is taken.
  bool watch(int folder, const std::string& temp) {
    for (slot_ = 0; slot_ < kPendingSlots && pending[slot_].used; ++slot_) {
    }
    if (slot_ == kPendingSlots) return false;
    PendingTemp& p = pending[slot_];
    std::memcpy(p.name, temp.c_str(), std::min(temp.size() + 1, sizeof p.name));
    p.name[sizeof p.name - 1] = '\0';
    p.folder = folder;
    p.used = 1;
    if (guards_alive++ == 0) install();
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
    return true;
  }
  // Blocks the signals again for the last step (rename or unlink), which
  // the caller does before the guard goes.
  void settle() { ::sigprocmask(SIG_BLOCK, &ending_, nullptr); }
  ~TempGuard() {
    ::sigprocmask(SIG_BLOCK, &ending_, nullptr);
    if (slot_ < kPendingSlots) {
      pending[slot_].used = 0;
      if (--guards_alive == 0) restore();
    }
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
  }
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;

 private:
  static constexpr std::size_t kMost = sizeof(EndingSignals::numbers) / sizeof(int);
  // The handlers, and what they replace, while any guard has a slot.
  static struct sigaction old_[kMost];
  static bool installed_[kMost];
  void install() {
    // A stack of its own, so that the handler runs after the stack ran out.
    static char stack[64 * 1024];
    static bool stack_set = false;
    if (!stack_set) {
      stack_t alternate {};
      alternate.ss_sp = stack;
      alternate.ss_size = sizeof stack;
      stack_set = ::sigaltstack(&alternate, nullptr) == 0;
    }
    struct sigaction handler {};
    handler.sa_handler = remove_temp_and_end;
    handler.sa_flags = SA_ONSTACK;
    handler.sa_mask = ending_;
    const EndingSignals& e = ending();
    for (std::size_t k = 0; k < e.count; ++k) {
      installed_[k] = ::sigaction(e.numbers[k], nullptr, &old_[k]) == 0 &&
                      old_[k].sa_handler != SIG_IGN &&
                      ::sigaction(e.numbers[k], &handler, nullptr) == 0;
    }
  }
  static void restore() {
    const EndingSignals& e = ending();
    for (std::size_t k = 0; k < e.count; ++k) {
      if (installed_[k]) ::sigaction(e.numbers[k], &old_[k], nullptr);
      installed_[k] = false;
    }
  }
  sigset_t ending_, before_;
  std::size_t slot_ = kPendingSlots;
};

struct sigaction TempGuard::old_[TempGuard::kMost];
bool TempGuard::installed_[TempGuard::kMost];

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
  if (!temp_.empty()) {
    guard_->settle();
    ::unlinkat(folder_, temp_.c_str(), 0);
  }
  if (owned_ && fd_ >= 0) ::close(fd_);
  if (folder_ >= 0) ::close(folder_);
  guard_.reset();
}

void OutputFile::open_stdout() { fd_ = STDOUT_FILENO; }

bool OutputFile::fail(int error, const char* reason) {
  error_ = error;
  reason_ = reason;
  errno = error;
  return false;
}

bool OutputFile::is_terminal() const {
  return fd_ >= 0 && temp_.empty() && ::isatty(fd_) == 1;
}

std::string OutputFile::why() const {
  return reason_ != nullptr ? reason_ : std::strerror(error_);
}

// A name for a new file in a folder: ".crid-" and six letters or digits
// that differ from call to call.
static std::string temp_name(unsigned attempt) {
  static const char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) * 2654435761u ^
                       static_cast<std::uint64_t>(now.tv_sec) << 20 ^
                       static_cast<std::uint64_t>(::getpid()) << 40 ^ attempt * 0x9E3779B97F4A7C15u;
  std::string name = ".crid-";
  for (int k = 0; k < 6; ++k) {
    name += kLetters[seed % 62];
    seed = seed / 62 ^ seed * 0x100000001B3u;
  }
  return name;
}

// Makes the new file in folder_ (held, taken over) for target_.
bool OutputFile::open_temp(mode_t mode, bool keep_owner, uid_t uid, gid_t gid,
                           const gid_t* group) {
  std::unique_ptr<TempGuard> guard(new TempGuard);
  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = temp_name(attempt);
    fd = ::openat(folder_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY |
                                              O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return fail(errno);
  }
  if (fd < 0) return fail(EEXIST);
  if (!guard->watch(folder_, temp)) {
    ::unlinkat(folder_, temp.c_str(), 0);
    ::close(fd);
    return fail(EMFILE);
  }
  // Elsewhere than in a shared folder, a replaced file keeps its owner and
  // group where the caller may give them; where it may not, the file is
  // the caller's, which is no failure.
  if (keep_owner && (uid != ::geteuid() || gid != ::getegid())) {
    (void)!::fchown(fd, uid, gid);
  }
  struct stat made;
  const bool seen = ::fstat(fd, &made) == 0;
  if (group != nullptr) {
    if (!seen || made.st_gid != *group) mode &= ~070;
    // No access list but the bits: one inherited from the folder's default
    // list would let its users read what the bits keep from them.
    (void)::fremovexattr(fd, "system.posix_acl_access");
  }
  if (::fchmod(fd, mode) != 0) {
    const int saved = errno;
    guard->settle();
    ::unlinkat(folder_, temp.c_str(), 0);
    ::close(fd);
    return fail(saved);
  }
  fd_ = fd;
  owned_ = true;
  temp_ = temp;
  if (seen) made_ = made;
  guard_ = std::move(guard);
  return true;
}

// The permission bits of a new file: `mode` less the umask.
static mode_t less_umask(mode_t mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

// Takes over the walk's folder as folder_, and its last part as target_.
static int take_folder(const Walk& walk, std::string& target) {
  const int fd = ::fcntl(walk.folder().fd(), F_DUPFD_CLOEXEC, 3);
  target = walk.name();
  return fd;
}

bool OutputFile::open_descriptor(Walk& walk) {
  const int folder = walk.folder().fd();
  const std::string& name = walk.name();
  // The process's status, read once: whose descriptors these are, and who
  // owns that process.
  const std::string status = small_file(folder, "../status");
  long owner = -1;
  if (!number_in(status, "Tgid:", 10, owner)) owner = -1;
  if (owner == static_cast<long>(::getpid())) {
    const int number = std::atoi(name.c_str());
    const int flags = ::fcntl(number, F_GETFL);
    if (flags < 0) return fail(errno);
    if ((flags & O_ACCMODE) == O_RDONLY) return fail(EBADF, "not open for writing");
    fd_ = number;
    return true;
  }
  if (!open_for_writing(folder, name)) return fail(EBADF, "not open for writing");
  fd_ = ::openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return fail(errno);
  owned_ = true;
  // The descriptor may have been closed and another taken its number
  // meanwhile: it must still be open for writing, and what was opened must
  // be a file that the process's owner may write itself, so that the
  // caller's rights add nothing to theirs.
  if (!open_for_writing(folder, name)) return fail(EBADF, "not open for writing");
  long uid = -1, gid = -1;
  struct stat st;
  if (!number_in(status, "Uid:", 10, uid) || !number_in(status, "Gid:", 10, gid) ||
      ::fstat(fd_, &st) != 0) {
    return fail(EACCES);
  }
  const bool writable = uid == 0 || (static_cast<long>(st.st_uid) == uid && (st.st_mode & S_IWUSR)) ||
                        (static_cast<long>(st.st_gid) == gid && (st.st_mode & S_IWGRP)) ||
                        (st.st_mode & S_IWOTH) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  if (!writable) return fail(EBADF, "not open for writing");
  return true;
}

bool OutputFile::open(const std::string& path) {
  Walk walk;
  if (const int error = walk.to_last(path)) return fail(error);
  for (;;) {
    struct stat st;
    int seen;
    const int error = walk.look(st, seen);
    if (error == ENOENT) {
      folder_ = take_folder(walk, target_);
      if (folder_ < 0) return fail(errno);
      return open_temp(less_umask(0666), false, 0, 0);
    }
    if (error != 0) return fail(error);
    if (S_ISLNK(st.st_mode)) {
      if (walk.at_descriptor()) {
        ::close(seen);
        return open_descriptor(walk);
      }
      const int followed = walk.follow(seen, st);
      ::close(seen);
      if (followed != 0) return fail(followed);
      continue;
    }
    ::close(seen);
    if (!walk.folder().trusts(st.st_uid)) return fail(EACCES);
    if (S_ISREG(st.st_mode)) {
      folder_ = take_folder(walk, target_);
      if (folder_ < 0) return fail(errno);
      return open_temp(st.st_mode & 0777, !walk.folder().shared(), st.st_uid, st.st_gid);
    }
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    // A FIFO, a terminal or a device the caller named: written as it is,
    // and only the one the walk saw.
    fd_ = ::openat(walk.folder().fd(), walk.name().c_str(),
                   O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return fail(errno);
    owned_ = true;
    struct stat opened;
    if (::fstat(fd_, &opened) != 0) return fail(errno);
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return fail(EAGAIN, "replaced while it was opened");
    return true;
  }
}

bool OutputFile::open_place(const Walk& walk, mode_t mode, gid_t group) {
  struct stat st;
  int seen;
  const int error = walk.look(st, seen);
  if (error == 0) {
    ::close(seen);
    if (!walk.folder().trusts(st.st_uid)) return fail(EACCES);
  } else if (error != ENOENT) {
    return fail(error);
  }
  folder_ = take_folder(walk, target_);
  if (folder_ < 0) return fail(errno);
  return open_temp(less_umask(mode), false, 0, 0, &group);
}

bool OutputFile::write(const char* bytes, std::size_t count) {
  return write_all(fd_, bytes, count) || fail(errno);
}

bool OutputFile::finish() {
  if (temp_.empty()) {
    if (!owned_) return true;
    owned_ = false;
    return ::close(fd_) == 0 || fail(errno);
  }
  bool ok = ::fsync(fd_) == 0;
  ok = close_keeping_errno(fd_, ok);
  owned_ = false;
  fd_ = -1;
  guard_->settle();
  if (ok && !still_ours()) return false;
  ok = ok && ::renameat(folder_, temp_.c_str(), folder_, target_.c_str()) == 0;
  const int saved = errno;
  if (!ok) ::unlinkat(folder_, temp_.c_str(), 0);
  temp_.clear();
  guard_.reset();
  return ok || fail(saved);
}

bool OutputFile::close_waiting() {
  const bool closed = ::close(fd_) == 0;
  const int saved = errno;
  owned_ = false;
  fd_ = -1;
  if (closed) return true;
  guard_->settle();
  ::unlinkat(folder_, temp_.c_str(), 0);
  temp_.clear();
  guard_.reset();
  return fail(saved);
}

bool OutputFile::still_ours() {
  struct stat now;
  if (::fstatat(folder_, temp_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == made_.st_dev && now.st_ino == made_.st_ino) {
    return true;
  }
  // Not ours to remove: the name is another's now.
  temp_.clear();
  guard_.reset();
  return fail(EEXIST, "replaced by another file while it was written; nothing put in place");
}

bool OutputFile::put_in_place() {
  guard_->settle();
  if (!still_ours()) return false;
  const bool ok = ::renameat(folder_, temp_.c_str(), folder_, target_.c_str()) == 0;
  const int saved = errno;
  if (!ok) ::unlinkat(folder_, temp_.c_str(), 0);
  temp_.clear();
  guard_.reset();
  return ok || fail(saved);
}

Batch::Batch() {
  struct rlimit files;
  const rlim_t open = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 64;
  most_ = open == RLIM_INFINITY || open > 416 ? 200 : open > 16 ? (open - 16) / 2 : 1;
}

void Batch::add(std::unique_ptr<OutputFile> file, const std::string& shown) {
  waiting_.push_back(std::move(file));
  shown_.push_back(shown);
}

// Flushes the file system or the folder held at `folder` by `flush`; 0 or
// errno.
template <typename Flush>
static int flush_at(int folder, Flush flush) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = flush(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

std::vector<std::string> Batch::commit() {
  std::vector<std::string> why(waiting_.size());
  std::vector<bool> failed(waiting_.size(), false);
  const auto fail = [&](std::size_t k, const std::string& reason) {
    failed[k] = true;
    why[k] = reason;
  };
  for (std::size_t k = 0; k < waiting_.size(); ++k) {
    if (!waiting_[k]->close_waiting()) fail(k, waiting_[k]->why());
  }
  // One flush for each file system, one for each folder: a folder is told
  // by its device and inode.
  std::vector<std::pair<dev_t, ino_t>> folders(waiting_.size());
  for (std::size_t k = 0; k < waiting_.size(); ++k) {
    struct stat st;
    if (::fstatat(waiting_[k]->folder(), "", &st, AT_EMPTY_PATH) == 0) {
      folders[k] = {st.st_dev, st.st_ino};
    }
  }
  // Flushes by `flush` once for each key(k) among the files not failed; a
  // failed flush fails every file of its key.
  const auto once_each = [&](auto key, auto flush) {
    std::vector<std::pair<dev_t, ino_t>> done;
    for (std::size_t k = 0; k < waiting_.size(); ++k) {
      if (failed[k] || std::find(done.begin(), done.end(), key(k)) != done.end()) continue;
      done.push_back(key(k));
      const int error = flush_at(waiting_[k]->folder(), flush);
      for (std::size_t j = k; error != 0 && j < waiting_.size(); ++j) {
        if (!failed[j] && key(j) == key(k)) fail(j, std::strerror(error));
      }
    }
  };
  const auto file_system = [&](std::size_t k) { return std::make_pair(folders[k].first, ino_t{0}); };
  const auto folder = [&](std::size_t k) { return folders[k]; };
  // A kernel before 2.6.39 has no syncfs: then all is flushed.
  const auto flush_file_system = [](int fd) {
    if (::syncfs(fd) == 0) return 0;
    if (errno != ENOSYS) return -1;
    ::sync();
    return 0;
  };
  once_each(file_system, flush_file_system);
  for (std::size_t k = 0; k < waiting_.size(); ++k) {
    // A file that failed its flush goes with its guard; the old one stays.
    if (failed[k]) {
      waiting_[k].reset();
    } else if (!waiting_[k]->put_in_place()) {
      fail(k, waiting_[k]->why());
    }
  }
  once_each(folder, [](int fd) { return ::fsync(fd); });
  waiting_.clear();
  return why;
}

bool TextOut::hand_on() {
  if (failed_) {
    // Nothing more goes out: what is made after that is let go, so that it
    // does not pile up.
    if (to_ != nullptr) text_.clear();
    errno = error_;
    return false;
  }
  if (to_ != nullptr && !text_.empty()) {
    const std::size_t ready = text_.size();
    const bool written = terminal_ ? to_->write(terminal_text(text_, utf8_))
                                   : to_->write(text_.data(), ready);
    if (!written) {
      failed_ = true;
      error_ = errno;
      return false;
    }
    handed_ += ready;
    text_.erase(0, ready);
  }
  return true;
}

bool write_all(int fd, const char* text, std::size_t count) {
  const char* p = text;
  std::size_t left = count;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}
