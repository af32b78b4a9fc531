#include "present/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Links followed before giving up, as the kernel does.
constexpr int kMostLinks = 40;

// The signals that end a process at a user's or a service manager's
// request; a temporary file is removed before the process ends by them.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The temporary file that exists now, for the signal handler: a fixed
// buffer, as the handler may not allocate.
char pending_temp[4096];
volatile sig_atomic_t temp_pending = 0;

// Removes the temporary file, then ends the process by the same signal,
// so that the caller sees the status it would have seen.
extern "C" void remove_temp_and_end(int signal_number) {
  if (temp_pending) ::unlink(pending_temp);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// While it lives, the ending signals remove `temp` first. Signals that the
// caller ignores stay ignored. The handlers run without SA_RESTART; they
// end the process, so no call they interrupt goes on.
class TempGuard {
 public:
  // Blocks the ending signals while the file is made and named.
  TempGuard() {
    sigemptyset(&ending_);
    for (int s : kEndingSignals) sigaddset(&ending_, s);
    ::sigprocmask(SIG_BLOCK, &ending_, &before_);
  }
  // Called with the name once the file exists: the handlers take over and
  // the signals are let through.
  bool watch(const std::string& temp) {
    if (temp.size() >= sizeof pending_temp) return false;
    std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
    temp_pending = 1;
    struct sigaction handler {};
    handler.sa_handler = remove_temp_and_end;
    sigemptyset(&handler.sa_mask);
    for (std::size_t k = 0; k < kSignals; ++k) {
      struct sigaction& old = old_[k];
      if (::sigaction(kEndingSignals[k], nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
        ::sigaction(kEndingSignals[k], &handler, nullptr);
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
    for (std::size_t k = 0; k < kSignals; ++k) {
      if (installed_[k]) ::sigaction(kEndingSignals[k], &old_[k], nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
  }
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;

 private:
  static constexpr std::size_t kSignals = sizeof kEndingSignals / sizeof kEndingSignals[0];
  sigset_t ending_, before_;
  struct sigaction old_[kSignals] = {};
  bool installed_[kSignals] = {};
};

// Closes `fd`, keeping the errno of an earlier failure.
bool close_keeping_errno(int fd, bool ok) {
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  if (!ok) errno = saved;
  return ok && closed;
}

// Writes `text` into the existing object at `path` as it is.
bool write_directly(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  return close_keeping_errno(fd, write_all(fd, text));
}

// The descriptor that `path` names: /dev/stdin, /dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N (also under the process's own number or
// thread-self); -1 for any other path.
int named_descriptor(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string& folder :
       {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
        std::string("/proc/thread-self/fd/"), "/proc/" + std::to_string(::getpid()) + "/fd/"}) {
    if (path.compare(0, folder.size(), folder) != 0) continue;
    const std::string number = path.substr(folder.size());
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
      return -1;
    }
    return std::atoi(number.c_str());
  }
  return -1;
}

// The folder that holds `path`: everything before its last slash, "/" for
// a name just below the root, "." for a name without one.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the object at `path`, owned by `owner`, may be trusted there: in
// a folder that is sticky and writable by others only when it belongs to
// the caller or to the folder's owner. `shared` tells whether the folder is
// such a folder.
bool trusted_in_folder(const std::string& path, uid_t owner, bool& shared) {
  struct stat folder;
  shared = false;
  if (::stat(folder_of(path).c_str(), &folder) != 0) return false;
  shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  if (!shared || owner == ::geteuid() || owner == folder.st_uid) return true;
  errno = EACCES;
  return false;
}

// The target of the symbolic link at `path`, taken relative to its folder.
bool follow_link(std::string& path) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buf.size()) {
      std::string target(buf.data(), static_cast<std::size_t>(n));
      const std::size_t slash = path.rfind('/');
      if (target.empty() || target[0] != '/') {
        target = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + target;
      }
      path = target;
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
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

bool replace_file(const std::string& path, const std::string& text) {
  std::string target = path;
  struct stat st;
  bool exists = false;
  bool shared = false;  // The folder of the object found last is shared.
  for (int links = 0;; ++links) {
    const int fd = named_descriptor(target);
    if (fd >= 0) return write_all(fd, text);
    if (target.compare(0, 6, "/proc/") == 0) return write_directly(target, text);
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
  if (exists && !S_ISREG(st.st_mode)) return write_directly(target, text);

  std::string temp = folder_of(target) + "/.crid-XXXXXX";
  TempGuard guard;
  const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return false;
  if (!guard.watch(temp)) {
    ::unlink(temp.c_str());
    ::close(fd);
    errno = ENAMETOOLONG;
    return false;
  }
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 0777;
    // Elsewhere than in a shared folder, the file keeps its owner and
    // group, where the caller may give them; in a shared one it is the
    // caller's.
    if (!shared && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      }
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
  ok = close_keeping_errno(fd, ok);
  guard.settle();
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
  }
  return ok;
}

bool deliver(const std::string& text, const std::string& output_path) {
  if (output_path.empty()) {
    return write_all(STDOUT_FILENO, text) && write_all(STDOUT_FILENO, "\n");
  }
  return replace_file(output_path, text);
}
