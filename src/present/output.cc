#include "present/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "present/terminal.h"
#include "record/file_rules.h"

namespace {

// The file system type of procfs, as statfs reports it.
constexpr long kProcSuperMagic = 0x9fa0;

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

// The temporary file that exists now, for the signal handler: a fixed
// buffer, as the handler may not allocate.
char pending_temp[4096];
volatile sig_atomic_t temp_pending = 0;

// Removes the temporary file, then ends the process by the same signal,
// so that the caller sees the status it would have seen. The signal is
// blocked while the handler runs, so it ends the process on return.
extern "C" void remove_temp_and_end(int signal_number) {
  if (temp_pending) ::unlink(pending_temp);
  temp_pending = 0;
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

// Whether `text` is a descriptor number as procfs names it: decimal, no
// sign, no leading zero.
bool is_descriptor_name(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string::npos &&
         (text.size() == 1 || text[0] != '0');
}

// Whether `path` is the entry of a descriptor in a procfs folder
// PID/fd or PID/task/TID/fd, however its folder is spelled or reached;
// then `pid` is the process it belongs to and `number` the descriptor.
bool descriptor_entry(const std::string& path, long& pid, int& number) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!is_descriptor_name(name)) return false;
  char* resolved = ::realpath(folder_of(path).c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string folder = resolved;
  std::free(resolved);
  struct statfs fs;
  if (::statfs(folder.c_str(), &fs) != 0 || static_cast<long>(fs.f_type) != kProcSuperMagic) {
    return false;
  }
  // The folder's words: .../PID/fd, or .../PID/task/TID/fd.
  std::vector<std::string> words;
  for (std::size_t at = 1; at <= folder.size();) {
    const std::size_t next = std::min(folder.find('/', at), folder.size());
    words.push_back(folder.substr(at, next - at));
    at = next + 1;
  }
  const std::size_t n = words.size();
  if (n < 2 || words[n - 1] != "fd" || !is_descriptor_name(words[n - 2])) return false;
  const bool task = n >= 4 && words[n - 3] == "task" && is_descriptor_name(words[n - 4]);
  const std::string& owner = task ? words[n - 4] : words[n - 2];
  pid = std::atol(owner.c_str());
  number = std::atoi(name.c_str());
  return true;
}

}  // namespace

// While it lives, the ending signals remove the temporary file first.
// Signals that the caller ignores stay ignored. The handlers run without
// SA_RESTART; they end the process, so no call they interrupt goes on.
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
  // the signals are let through. False when the name does not fit the
  // handler's buffer.
  bool watch(const std::string& temp) {
    if (temp.size() >= sizeof pending_temp) return false;
    std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
    temp_pending = 1;
    struct sigaction handler {};
    handler.sa_handler = remove_temp_and_end;
    handler.sa_mask = ending_;
    const EndingSignals& e = ending();
    for (std::size_t k = 0; k < e.count; ++k) {
      struct sigaction& old = old_[k];
      if (::sigaction(e.numbers[k], nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
        ::sigaction(e.numbers[k], &handler, nullptr);
        installed_[k] = true;
      }
    }
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
    return true;
  }
  // Blocks the signals again for the last step (rename or unlink), which
  // the caller does before the guard goes.
  void settle() { ::sigprocmask(SIG_BLOCK, &ending_, nullptr); }
  ~TempGuard() {
    ::sigprocmask(SIG_BLOCK, &ending_, nullptr);
    temp_pending = 0;
    const EndingSignals& e = ending();
    for (std::size_t k = 0; k < e.count; ++k) {
      if (installed_[k]) ::sigaction(e.numbers[k], &old_[k], nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
  }
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;

 private:
  static constexpr std::size_t kMost = sizeof(EndingSignals::numbers) / sizeof(int);
  sigset_t ending_, before_;
  struct sigaction old_[kMost] = {};
  bool installed_[kMost] = {};
};

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
  if (!temp_.empty()) {
    guard_->settle();
    ::unlink(temp_.c_str());
  }
  if (owned_ && fd_ >= 0) ::close(fd_);
  guard_.reset();
}

void OutputFile::open_stdout() { fd_ = STDOUT_FILENO; }

bool OutputFile::open_temp(const std::string& target, mode_t mode, bool keep_owner, uid_t uid,
                           gid_t gid) {
  std::string temp = folder_of(target) + "/.crid-XXXXXX";
  std::unique_ptr<TempGuard> guard(new TempGuard);
  const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return false;
  if (!guard->watch(temp)) {
    ::unlink(temp.c_str());
    ::close(fd);
    errno = ENAMETOOLONG;
    return false;
  }
  // Elsewhere than in a shared folder, a replaced file keeps its owner and
  // group, where the caller may give them.
  if (keep_owner && (uid != ::geteuid() || gid != ::getegid())) {
    if (::fchown(fd, uid, gid) != 0) {
    }
  }
  if (::fchmod(fd, mode) != 0) {
    const int saved = errno;
    guard->settle();
    ::unlink(temp.c_str());
    ::close(fd);
    errno = saved;
    return false;
  }
  fd_ = fd;
  owned_ = true;
  temp_ = temp;
  target_ = target;
  guard_ = std::move(guard);
  return true;
}

// The permission bits of a new file: `mode` less the umask.
static mode_t less_umask(mode_t mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

bool OutputFile::open(const std::string& path) {
  std::string target = path;
  struct stat st;
  bool exists = false;
  bool shared = false;  // The folder of the object found last is shared.
  for (int links = 0;; ++links) {
    long pid;
    int number;
    if (descriptor_entry(target, pid, number)) {
      if (pid == static_cast<long>(::getpid())) {
        if (::fcntl(number, F_GETFD) < 0) return false;
        fd_ = number;
        return true;
      }
      fd_ = ::open(target.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
      owned_ = fd_ >= 0;
      return owned_;
    }
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      break;
    }
    if (!trusted_in_folder(target, st.st_uid, shared)) return false;
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      break;
    }
    if (links == kMostLinks) {
      errno = ELOOP;
      return false;
    }
    if (!follow_link(target)) return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO, a terminal or a device the caller named: written as it is.
    fd_ = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    owned_ = fd_ >= 0;
    return owned_;
  }
  if (exists) return open_temp(target, st.st_mode & 0777, !shared, st.st_uid, st.st_gid);
  return open_temp(target, less_umask(0666), false, 0, 0);
}

bool OutputFile::open_place(const std::string& path, mode_t mode) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    bool shared;
    if (!trusted_in_folder(path, st.st_uid, shared)) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  return open_temp(path, less_umask(mode), false, 0, 0);
}

bool OutputFile::write(const char* bytes, std::size_t count) {
  return write_all(fd_, bytes, count);
}

bool OutputFile::finish() {
  if (temp_.empty()) {
    if (!owned_) return true;
    owned_ = false;
    return ::close(fd_) == 0;
  }
  bool ok = ::fsync(fd_) == 0;
  ok = close_keeping_errno(fd_, ok);
  owned_ = false;
  fd_ = -1;
  guard_->settle();
  ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    const int saved = errno;
    ::unlink(temp_.c_str());
    errno = saved;
  }
  temp_.clear();
  guard_.reset();
  return ok;
}

bool TextOut::hand_on() {
  if (failed_) {
    errno = error_;
    return false;
  }
  if (to_ != nullptr && !text_.empty()) {
    // The writers hand their text on at the ends of lines, so no piece
    // ends within a character.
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
