#include "record/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "record/path_walk.h"
#include "record/proc_descriptor.h"
#include "record/temp_guard.h"

namespace {

// Closes `fd`, keeping the errno of an earlier failure.
bool close_keeping_errno(int fd, bool ok) {
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  if (!ok) errno = saved;
  return ok && closed;
}

}  // namespace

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
  failure_ = Failure(error, reason != nullptr ? reason : "");
  errno = error;
  return false;
}

bool OutputFile::is_terminal() const {
  return fd_ >= 0 && temp_.empty() && ::isatty(fd_) == 1;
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
  guard->watch(folder_, temp);
  // Elsewhere than in a shared folder, a replaced file keeps its owner and
  // group where the caller may give them. Where it may not (EPERM: only
  // root gives a file away), the new file stays the caller's, as any file
  // it makes, which is no failure: fchown's result is let go on purpose
  // (the `!` for compilers that warn of an unused result even so).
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
  const int fd = ::fcntl(walk.folder().fd(), F_DUPFD_CLOEXEC, 0);
  target = walk.name();
  return fd;
}

bool OutputFile::open_descriptor(Walk& walk) {
  const DescriptorEntry entry = open_descriptor_entry(walk);
  if (entry.fd < 0) return fail(entry.error, entry.reason);
  fd_ = entry.fd;
  owned_ = entry.owned;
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
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return open_special(walk, seen, st);
    ::close(seen);
    if (!walk.folder().trusts(st.st_uid)) return fail(EACCES);
    if (S_ISREG(st.st_mode)) {
      folder_ = take_folder(walk, target_);
      if (folder_ < 0) return fail(errno);
      replacing_ = true;
      replaced_ = st;
      return open_temp(st.st_mode & 0777, !walk.folder().shared(), st.st_uid, st.st_gid);
    }
    return fail(EISDIR);
  }
}

bool OutputFile::open_special(const Walk& walk, int seen, const struct stat& st) {
  if (!walk.folder().trusts(st.st_uid) || !special_file_trusted(st.st_uid)) {
    ::close(seen);
    return fail(EACCES);
  }
  // Through procfs the open reaches the very file `seen` holds, so that
  // an open that waits (a FIFO's, for a reader) waits on nothing else.
  char entry[40];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", seen);
  fd_ = ::open(entry, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0 && errno == ENOENT) {
    // No procfs: by its name, the identity checked once open.
    fd_ = ::openat(walk.folder().fd(), walk.name().c_str(),
                   O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  }
  const int error = errno;
  ::close(seen);
  if (fd_ < 0) return fail(error);
  owned_ = true;
  struct stat opened;
  if (::fstat(fd_, &opened) != 0) return fail(errno);
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return fail(EAGAIN, "replaced while it was opened");
  return true;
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
