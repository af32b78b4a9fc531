#include "present/text_out.h"

#include <cerrno>
#include <string>

#include "present/terminal.h"

namespace {

// Where text for a UTF-8 terminal may be cut: before a character whose
// last bytes are not there yet, so that the escaper sees it whole.
std::size_t whole_characters(const std::string& text) {
  std::size_t lead = text.size();
  while (lead > 0 && text.size() - lead < 3 &&
         (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
    --lead;
  }
  if (lead == 0) return text.size();
  const unsigned char first = static_cast<unsigned char>(text[lead - 1]);
  const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  const std::size_t have = text.size() - lead + 1;
  return first >= 0xC0 && first < 0xF8 && have < length ? lead - 1 : text.size();
}

}  // namespace

bool TextOut::hand_on(bool all) {
  if (failed_) {
    // Nothing more goes out: what is made after that is let go, so that it
    // does not pile up.
    if (to_ != nullptr) text_.clear();
    errno = error_;
    return false;
  }
  if (to_ != nullptr && !text_.empty()) {
    const std::size_t ready = terminal_ && utf8_ && !all ? whole_characters(text_) : text_.size();
    bool written;
    if (terminal_) {
      const std::string shown = terminal_text(text_.substr(0, ready), utf8_);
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
