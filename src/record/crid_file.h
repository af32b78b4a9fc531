// An open crid file, read by absolute byte offsets through one buffer.
#ifndef CRID_RECORD_CRID_FILE_H_
#define CRID_RECORD_CRID_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

// Opening never blocks (a FIFO without a writer opens at once) and never
// becomes the controlling terminal. The size is measured by seeking to the
// end; it is measured again whenever a read would pass the size last
// measured, so a file that grows while it is read lets later fields fit.
class CridFile {
 public:
  // Bytes fetched ahead of a field, so that small fields cost no system
  // call; longer runs are best fetched in pieces of this size.
  static constexpr std::int64_t kReadAhead = 64 * 1024;

  explicit CridFile(const std::string& path);
  ~CridFile();
  CridFile(const CridFile&) = delete;
  CridFile& operator=(const CridFile&) = delete;

  // Whether the path could be opened for reading.
  bool is_open() const { return fd_ >= 0; }

  // Whether the file reaches offset `end`. False when its size cannot be
  // determined (a pipe) or `end` is negative.
  bool reaches(std::int64_t end);

  // Measures the file afresh: its size, or -1 when it cannot be determined.
  std::int64_t measure();

  // The `count` bytes at `offset`, or nullptr when the file does not hold
  // them all: they lie past its end or could not be read (a directory, an
  // input error). The pointer is valid until the next call.
  const unsigned char* bytes(std::int64_t offset, std::int64_t count) {
    if (offset >= buffer_offset_ && count > 0 &&
        offset + count <= buffer_offset_ + buffer_length_ &&
        offset + count <= size_) {
      return buffer_.data() + (offset - buffer_offset_);
    }
    return fetch(offset, count);
  }

 private:
  // bytes() for a range that the buffer does not hold.
  const unsigned char* fetch(std::int64_t offset, std::int64_t count);

  int fd_ = -1;
  std::int64_t size_ = -1;  // Size last measured.
  std::vector<unsigned char> buffer_;
  std::int64_t buffer_offset_ = 0;  // File offset of buffer_[0].
  std::int64_t buffer_length_ = 0;  // Bytes of buffer_ holding file data.
};

#endif  // CRID_RECORD_CRID_FILE_H_
