#include "present/text_out.h"

#include <cerrno>
#include <string>

#include "present/terminal.h"

bool TextOut::hand_on() {
  if (failed_) {
    // Nothing more goes out: what is made after that is let go, so that it
    // does not pile up.
    if (to_ != nullptr) text_.clear();
    errno = error_;
    return false;
  }
  if (to_ != nullptr && !text_.empty()) {
    const std::size_t ready = text_.size();
    bool written;
    if (terminal_) {
      const std::string shown = terminal_text(text_, utf8_);
      written = to_->write(shown.data(), shown.size());
    } else {
      written = to_->write(text_.data(), ready);
    }
    if (!written) {
      failed_ = true;
      error_ = errno;
      return false;
    }
    handed_ += ready;
    text_.erase(0, ready);
  }
  return true;
}
