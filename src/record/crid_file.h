// An open crid file, read by absolute byte offsets through one buffer.
#ifndef CRID_RECORD_CRID_FILE_H_
#define CRID_RECORD_CRID_FILE_H_

#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "record/failure.h"

// A crid file that cannot be opened or whose bytes cannot be read: its
// failure(), an errno of the system or a reason of the tools' own; what()
// is the reason, such as the system's "Permission denied".
class CridFileError : public std::runtime_error {
 public:
  explicit CridFileError(int error) : CridFileError(Failure(error)) {}
  explicit CridFileError(const std::string& why) : CridFileError(Failure(why)) {}
  explicit CridFileError(const Failure& failure)
      : std::runtime_error(failure.reason()), failure_(failure) {}
  const Failure& failure() const { return failure_; }
  int error() const { return failure_.error(); }
  bool missing() const { return failure_.missing(); }

 private:
  Failure failure_;
};

class Walk;

// Opening never blocks (a FIFO without a writer opens at once and is an
// empty file) and never becomes the controlling terminal. A FIFO, device
// or socket named by a path is refused (EACCES) unless it is the caller's
// or root's (special_file_trusted), as another user's link is: its writer
// could hold the read for ever. The path is walked once (path_walk.h), links by the link
// rule. The size of a file is measured by seeking to its end, and measured
// again whenever a read would pass the size last measured, so a file that
// grows while it is read lets later fields fit. A path that cannot be measured (a pipe, a
// FIFO with a writer, a terminal) is read to its end at once and then is a
// file of that size. A file larger than kLargest bytes, however it is
// read, is no crid file.
class CridFile {
 public:
  // Bytes fetched ahead of a field, so that small fields cost no system
  // call; longer runs are best fetched in pieces of this size.
  static constexpr std::int64_t kReadAhead = 64 * 1024;
  // The largest crid file: a real one has a few kilobytes.
  static constexpr std::int64_t kLargest = 16 << 20;

  // Opens `path` for reading; with `regular_only`, only a regular file,
  // judged on the open descriptor. Throws CridFileError when it cannot be
  // opened, names a directory (or anything but a regular file), is larger
  // than kLargest, or is a stream that cannot be read.
  explicit CridFile(const std::string& path, bool regular_only = false);
  // Opens the last part of `walk`, which then stands where links there led.
  explicit CridFile(Walk& walk, bool regular_only = false);
  // Reads standard input, as a file or a stream, whatever it is.
  struct StandardInput {};
  explicit CridFile(StandardInput);
  ~CridFile();
  CridFile(const CridFile&) = delete;
  CridFile& operator=(const CridFile&) = delete;

  // Whether the file reaches offset `end`; false when `end` is negative.
  bool reaches(std::int64_t end);

  // Measures the file afresh and returns its size. Throws CridFileError
  // when it has grown past kLargest.
  std::int64_t measure();

  // The file as fstat saw it once it was open.
  const struct stat& status() const { return status_; }
  // The file as fstat sees it now; false when it cannot.
  bool status_now(struct stat& st) const;

  // The `count` bytes at `offset`, or nullptr when the file does not hold
  // them all: they lie past its end, or the file ended early although its
  // size said otherwise. Throws CridFileError on an input error. The
  // pointer is valid until the next call.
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
  // Opens the last part of `walk` into fd_, then start().
  void open_walked(Walk& walk, bool regular_only);
  // Takes the open descriptor fd_: measures it, or reads it whole. What is
  // not a regular file is refused, where it was `named` by a path, unless
  // special_file_trusted() holds for its owner.
  void start(bool regular_only, bool named);
  // Reads the whole stream into the buffer; its length is then the size.
  void read_stream();

  int fd_ = -1;
  struct stat status_ {};
  bool stream_ = false;     // Held whole in the buffer; its size is fixed.
  std::int64_t size_ = 0;   // Size last measured.
  std::vector<unsigned char> buffer_;
  std::int64_t buffer_offset_ = 0;  // File offset of buffer_[0].
  std::int64_t buffer_length_ = 0;  // Bytes of buffer_ holding file data.
};

#endif  // CRID_RECORD_CRID_FILE_H_
