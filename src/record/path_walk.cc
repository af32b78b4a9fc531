#include "record/path_walk.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace {

// The file system type of procfs, as statfs reports it.
constexpr long kProcSuperMagic = 0x9fa0;

// Pushes the parts of `path` onto `todo` so that the first part is at its
// back. Empty parts (doubled slashes) are none; a path that ends in a slash
// ends in ".", so that its last part must be a folder.
void push_parts(const std::string& path, std::vector<std::string>& todo) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  if (parts.empty() || path.back() == '/') parts.push_back(".");
  todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

// Whether `text` is a descriptor number as procfs names it: decimal, no
// sign, no leading zero.
bool is_descriptor_name(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string::npos &&
         (text.size() == 1 || text[0] != '0');
}

int close_with(int fd, int error) {
  ::close(fd);
  return error;
}

}  // namespace

Folder::~Folder() {
  if (fd_ >= 0 && owned_) ::close(fd_);
}

Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(other.owned_),
      status_(other.status_),
      name_(std::move(other.name_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0 && owned_) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    owned_ = other.owned_;
    status_ = other.status_;
    name_ = std::move(other.name_);
  }
  return *this;
}

void Folder::borrow(const Folder& other) {
  if (fd_ >= 0 && owned_) ::close(fd_);
  fd_ = other.fd_;
  owned_ = false;
  status_ = other.status_;
  name_ = other.name_;
}

int Folder::adopt(int fd, const std::string& name) {
  struct stat st;
  if (::fstatat(fd, "", &st, AT_EMPTY_PATH) != 0) return close_with(fd, errno);
  if (fd_ >= 0 && owned_) ::close(fd_);
  fd_ = fd;
  owned_ = true;
  status_ = st;
  name_ = name;
  return 0;
}

int Folder::copy_to(Folder& other) const {
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  if (other.fd_ >= 0 && other.owned_) ::close(other.fd_);
  other.fd_ = fd;
  other.owned_ = true;
  other.status_ = status_;
  other.name_ = name_;
  return 0;
}

int Folder::hold_working() {
  const int fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? errno : adopt(fd, "");
}

int Folder::hold_root() {
  const int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? errno : adopt(fd, "");
}

bool Folder::trusts(uid_t owner) const {
  return !shared() || owner == ::geteuid() || owner == status_.st_uid;
}

bool special_file_trusted(uid_t owner) { return owner == ::geteuid() || owner == 0; }

bool Folder::follows(uid_t owner) const {
  // Root follows no one else's link: it would read or write wherever
  // that user points, with root's rights.
  const uid_t caller = ::geteuid();
  return owner == caller || (caller != 0 && trusts(owner));
}

bool Folder::on_procfs() const {
  struct statfs fs;
  if (::fstatfs(fd_, &fs) != 0) {
    // Kernels before 3.12 take no O_PATH descriptor here.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool measured = ::fstatfs(fd, &fs) == 0;
    ::close(fd);
    if (!measured) return false;
  }
  return static_cast<long>(fs.f_type) == kProcSuperMagic;
}

int Walk::to_last(const std::string& path) {
  links_ = 0;
  if (path.empty()) return ENOENT;
  const int error = path[0] == '/' ? folder_.hold_root() : folder_.hold_working();
  return error != 0 ? error : walk(path);
}

void Walk::at(Folder folder, const std::string& name) {
  folder_ = std::move(folder);
  name_ = name;
  links_ = 0;
}

int Walk::walk(const std::string& path) {
  std::vector<std::string> todo;
  push_parts(path, todo);
  while (todo.size() > 1) {
    const std::string part = std::move(todo.back());
    todo.pop_back();
    const int fd = ::openat(folder_.fd(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    if (::fstatat(fd, "", &st, AT_EMPTY_PATH) != 0) return close_with(fd, errno);
    if (!S_ISLNK(st.st_mode)) {
      // A part that is no folder fails at the next openat, with ENOTDIR.
      if (const int error = folder_.adopt(fd, part)) return error;
      continue;
    }
    name_ = part;
    if (at_descriptor()) {
      // An open folder's entry: entered as the kernel follows it.
      ::close(fd);
      const int entered = ::openat(folder_.fd(), part.c_str(), O_PATH | O_CLOEXEC);
      if (entered < 0) return errno;
      if (const int error = folder_.adopt(entered, part)) return error;
      continue;
    }
    const int error = follow(fd, st);
    ::close(fd);
    if (error != 0) return error;
    // follow() walked the link's target up to its last part: that part
    // and the parts after the link are what is left.
    todo.push_back(name_);
  }
  name_ = todo.back();
  return 0;
}

int Walk::follow(int link_fd, const struct stat& st) {
  if (!folder_.follows(st.st_uid)) return EACCES;
  if (++links_ > kMostLinks) return ELOOP;
  std::vector<char> buf(256);
  ssize_t n;
  while ((n = ::readlinkat(link_fd, "", buf.data(), buf.size())) >= 0 &&
         static_cast<std::size_t>(n) == buf.size()) {
    buf.resize(buf.size() * 2);
  }
  if (n < 0) return errno;
  if (n == 0) return ENOENT;  // A link to nothing leads nowhere.
  const std::string target(buf.data(), static_cast<std::size_t>(n));
  if (target[0] == '/') {
    if (const int error = folder_.hold_root()) return error;
  }
  return walk(target);
}

int Walk::look(struct stat& st, int& fd) const {
  fd = ::openat(folder_.fd(), name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  if (::fstatat(fd, "", &st, AT_EMPTY_PATH) != 0) {
    const int error = close_with(fd, errno);
    fd = -1;
    return error;
  }
  return 0;
}

int Walk::find(struct stat& st) {
  for (;;) {
    int seen;
    if (const int error = look(st, seen)) return error;
    const int error = S_ISLNK(st.st_mode) ? follow(seen, st) : 0;
    ::close(seen);
    if (error != 0 || !S_ISLNK(st.st_mode)) return error;
  }
}

int Walk::open(int flags, int& fd) {
  for (;;) {
    fd = ::openat(folder_.fd(), name_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return 0;
    const int error = errno;
    if (error != ELOOP && error != ENOTDIR) return error;
    // A link stands there, or something else refused the flags.
    struct stat st;
    int link_fd;
    if (look(st, link_fd) != 0) return error;
    if (!S_ISLNK(st.st_mode)) return close_with(link_fd, error);
    if (at_descriptor()) {
      ::close(link_fd);
      fd = ::openat(folder_.fd(), name_.c_str(), flags | O_CLOEXEC);
      return fd < 0 ? errno : 0;
    }
    const int followed = follow(link_fd, st);
    ::close(link_fd);
    if (followed != 0) return followed;
  }
}

bool Walk::at_descriptor() const {
  return folder_.name() == "fd" && is_descriptor_name(name_) && folder_.on_procfs();
}
