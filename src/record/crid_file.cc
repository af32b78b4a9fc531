#include "record/crid_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

CridFile::CridFile(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ >= 0) measure();
}

CridFile::~CridFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t CridFile::measure() {
  off_t end = ::lseek(fd_, 0, SEEK_END);
  size_ = end < 0 ? -1 : static_cast<std::int64_t>(end);
  return size_;
}

bool CridFile::reaches(std::int64_t end) {
  if (fd_ < 0 || end < 0) return false;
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
    if (got <= 0) break;
    buffer_length_ += got;
  }
  if (buffer_length_ < count) return nullptr;
  return buffer_.data();
}
