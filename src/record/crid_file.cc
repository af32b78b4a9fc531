#include "record/crid_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

[[noreturn]] void fail(int error) { throw CridFileError(std::strerror(error)); }

}  // namespace

CridFile::CridFile(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) fail(errno);
  struct stat st;
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd_);
    fail(error);
  }
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end >= 0) {
    size_ = end;
    return;
  }
  try {
    read_stream();
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

CridFile::~CridFile() { ::close(fd_); }

void CridFile::read_stream() {
  // Opened without blocking; from here on a read waits for the writer.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  stream_ = true;
  for (;;) {
    if (buffer_length_ == static_cast<std::int64_t>(buffer_.size())) {
      if (buffer_length_ == kLargestStream) {
        // Full: one more byte means the stream is too long.
        unsigned char more;
        ssize_t got;
        while ((got = ::read(fd_, &more, 1)) < 0 && errno == EINTR) {
        }
        if (got < 0) fail(errno);
        if (got == 0) break;
        throw CridFileError("more than " + std::to_string(kLargestStream >> 20) +
                            " MiB to read, far more than a crid file holds");
      }
      buffer_.resize(static_cast<std::size_t>(std::min<std::int64_t>(
          std::max<std::int64_t>(kReadAhead, 2 * buffer_length_), kLargestStream)));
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
  if (offset >= buffer_offset_ &&
      offset + count <= buffer_offset_ + buffer_length_) {
    return buffer_.data() + (offset - buffer_offset_);
  }
  // Refill from `offset`: the field itself and what follows it, as far as
  // the size last measured goes and the read-ahead allows.
  std::int64_t wanted =
      std::max(count, std::min(kReadAhead, size_ - offset));
  if (static_cast<std::int64_t>(buffer_.size()) < wanted) {
    buffer_.resize(static_cast<std::size_t>(wanted));
  }
  buffer_offset_ = offset;
  buffer_length_ = 0;
  while (buffer_length_ < wanted) {
    ssize_t got = ::pread(fd_, buffer_.data() + buffer_length_,
                          static_cast<std::size_t>(wanted - buffer_length_),
                          static_cast<off_t>(offset + buffer_length_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(errno);
    if (got == 0) break;  // The file holds less than its size said.
    buffer_length_ += got;
  }
  if (buffer_length_ < count) return nullptr;
  return buffer_.data();
}
