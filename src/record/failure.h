// Why something failed: the one error of the tools, from the reader up to
// the loop that says it.
#ifndef CRID_RECORD_FAILURE_H_
#define CRID_RECORD_FAILURE_H_

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

// Whether a reason (an errno) means that nothing exists under a path: no
// such name, or a file where a folder should be.
inline bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

// An errno of the system or a reason of the tools' own; neither where
// nothing failed.
class Failure {
 public:
  // Nothing failed.
  Failure() = default;
  // The system's `error`; 0 is nothing failed.
  explicit Failure(int error) : error_(error) {}
  // A reason of the tools' own, such as "not a regular file".
  explicit Failure(std::string reason) : reason_(std::move(reason)) {}
  // A reason of the tools' own that stands for the system's `error`, which
  // errno carries on.
  Failure(int error, std::string reason) : error_(error), reason_(std::move(reason)) {}

  explicit operator bool() const { return error_ != 0 || !reason_.empty(); }
  // The errno, or 0.
  int error() const { return error_; }
  // Whether nothing exists under the path (is_missing).
  bool missing() const { return is_missing(error_); }
  // The line that says it, such as "Permission denied"; empty where
  // nothing failed.
  std::string reason() const {
    return !reason_.empty() || error_ == 0 ? reason_ : std::strerror(error_);
  }

 private:
  int error_ = 0;
  std::string reason_;
};

#endif  // CRID_RECORD_FAILURE_H_
