#include "record/proc_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "record/path_walk.h"

namespace {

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

// 0 where the file that `fd` is open on is one that a process of `status`
// (its Uid: and Gid: lines) may write itself; EBADF where it is not, EACCES
// where that cannot be told.
int writable_by(const std::string& status, int fd) {
  long uid = -1, gid = -1;
  struct stat st;
  if (!number_in(status, "Uid:", 10, uid) || !number_in(status, "Gid:", 10, gid) ||
      ::fstat(fd, &st) != 0) {
    return EACCES;
  }
  const bool writable = uid == 0 || (static_cast<long>(st.st_uid) == uid && (st.st_mode & S_IWUSR)) ||
                        (static_cast<long>(st.st_gid) == gid && (st.st_mode & S_IWGRP)) ||
                        (st.st_mode & S_IWOTH) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  return writable ? 0 : EBADF;
}

DescriptorEntry failed(int error, const char* reason = nullptr) {
  DescriptorEntry entry;
  entry.error = error;
  entry.reason = reason;
  return entry;
}

constexpr const char* kNotForWriting = "not open for writing";

}  // namespace

DescriptorEntry open_descriptor_entry(const Walk& walk) {
  const int folder = walk.folder().fd();
  const std::string& name = walk.name();
  // The process's status, read once: whose descriptors these are, and who
  // owns that process.
  const std::string status = small_file(folder, "../status");
  long owner = -1;
  if (!number_in(status, "Tgid:", 10, owner)) owner = -1;
  DescriptorEntry entry;
  if (owner == static_cast<long>(::getpid())) {
    const int number = std::atoi(name.c_str());
    const int flags = ::fcntl(number, F_GETFL);
    if (flags < 0) return failed(errno);
    if ((flags & O_ACCMODE) == O_RDONLY) return failed(EBADF, kNotForWriting);
    entry.fd = number;
    return entry;
  }
  if (!open_for_writing(folder, name)) return failed(EBADF, kNotForWriting);
  entry.fd = ::openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (entry.fd < 0) return failed(errno);
  entry.owned = true;
  // The descriptor may have been closed and another taken its number
  // meanwhile: it must still be open for writing, and lead to a file that
  // the process's owner may write.
  const int error = open_for_writing(folder, name) ? writable_by(status, entry.fd) : EBADF;
  if (error == 0) return entry;
  ::close(entry.fd);
  return failed(error, error == EBADF ? kNotForWriting : nullptr);
}
