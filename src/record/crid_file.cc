#include "record/crid_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "record/path_walk.h"

namespace {

[[noreturn]] void fail(int error) { throw CridFileError(error); }

[[noreturn]] void too_large() { throw CridFileError("larger than 16 MiB"); }
static_assert(CridFile::kLargest == 16 << 20, "the message names the limit");

}  // namespace

CridFile::CridFile(const std::string& path, bool regular_only) {
  Walk walk;
  if (const int error = walk.to_last(path)) fail(error);
  open_walked(walk, regular_only);
}

CridFile::CridFile(Walk& walk, bool regular_only) { open_walked(walk, regular_only); }

void CridFile::open_walked(Walk& walk, bool regular_only) {
  if (const int error = walk.open(O_RDONLY | O_NONBLOCK | O_NOCTTY, fd_)) fail(error);
  start(regular_only, true);
}

CridFile::CridFile(StandardInput) {
  fd_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) fail(errno);
  start(false, false);
}

void CridFile::start(bool regular_only, bool named) {
  try {
    if (::fstat(fd_, &status_) != 0) fail(errno);
    if (S_ISDIR(status_.st_mode)) fail(EISDIR);
    if (regular_only && !S_ISREG(status_.st_mode)) throw CridFileError("not a regular file");
    // Another user's FIFO, in any folder: their writer could hold its
    // read, and the run, for ever.
    if (named && !S_ISREG(status_.st_mode) && !special_file_trusted(status_.st_uid)) {
      fail(EACCES);
    }
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end >= 0) {
      if (end > kLargest) too_large();
      size_ = end;
      return;
    }
    read_stream();
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

CridFile::~CridFile() { ::close(fd_); }

bool CridFile::status_now(struct stat& st) const { return ::fstat(fd_, &st) == 0; }

void CridFile::read_stream() {
  // Opened without blocking; from here on a read waits for the writer.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  stream_ = true;
  for (;;) {
    if (buffer_length_ == static_cast<std::int64_t>(buffer_.size())) {
      if (buffer_length_ == kLargest) {
        // Full: one more byte means the stream is too long.
        unsigned char more;
        ssize_t got;
        while ((got = ::read(fd_, &more, 1)) < 0 && errno == EINTR) {
        }
        if (got < 0) fail(errno);
        if (got == 0) break;
        too_large();
      }
      buffer_.resize(static_cast<std::size_t>(std::min<std::int64_t>(
          std::max<std::int64_t>(kReadAhead, 2 * buffer_length_), kLargest)));
    }
    const ssize_t got = ::read(fd_, buffer_.data() + buffer_length_,
                               buffer_.size() - static_cast<std::size_t>(buffer_length_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(errno);
    if (got == 0) break;
    buffer_length_ += got;
  }
  size_ = buffer_length_;
}

std::int64_t CridFile::measure() {
  if (!stream_) {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end > kLargest) too_large();
    if (end >= 0) size_ = end;
  }
  return size_;
}

bool CridFile::reaches(std::int64_t end) {
  if (end < 0) return false;
  if (end <= size_) return true;
  return end <= measure();
}

const unsigned char* CridFile::fetch(std::int64_t offset,
                                     std::int64_t count) {
  static const unsigned char kNothing = 0;
  if (offset < 0 || count < 0 || !reaches(offset + count)) return nullptr;
  if (count == 0) return &kNothing;
  // Refill with the field itself, a quarter of the read-ahead before it
  // and the rest after it, as far as the size last measured goes: a read
  // that steps back a little at a time (negative lengths) then costs one
  // refill per quarter, not one per field.
  const std::int64_t start = offset - std::min(offset, kReadAhead / 4);
  std::int64_t wanted =
      std::max(offset + count - start, std::min(kReadAhead, size_ - start));
  if (static_cast<std::int64_t>(buffer_.size()) < wanted) {
    buffer_.resize(static_cast<std::size_t>(wanted));
  }
  buffer_offset_ = start;
  buffer_length_ = 0;
  while (buffer_length_ < wanted) {
    ssize_t got = ::pread(fd_, buffer_.data() + buffer_length_,
                          static_cast<std::size_t>(wanted - buffer_length_),
                          static_cast<off_t>(start + buffer_length_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(errno);
    if (got == 0) break;  // The file holds less than its size said.
    buffer_length_ += got;
  }
  if (buffer_length_ < offset + count - start) return nullptr;
  return buffer_.data() + (offset - start);
}
