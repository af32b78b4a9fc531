#include "present/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// Links followed before giving up, as the kernel does.
constexpr int kMostLinks = 40;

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
  for (int links = 0;; ++links) {
    if (target.compare(0, 6, "/proc/") == 0) return write_directly(path, text);
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      break;
    }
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
  if (exists && !S_ISREG(st.st_mode)) return write_directly(path, text);

  const std::size_t slash = target.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string(".") : target.substr(0, slash)) +
                     "/.crid-XXXXXX";
  const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return false;
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 0777;
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      // Best effort: only a privileged caller may give the file away.
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      }
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
  ok = close_keeping_errno(fd, ok) && ::rename(temp.c_str(), target.c_str()) == 0;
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
