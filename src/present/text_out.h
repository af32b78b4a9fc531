// The writers' buffer: text made piece by piece and handed on to a Sink in
// pieces as it grows, so that no output is ever held whole.
#ifndef CRID_PRESENT_TEXT_OUT_H_
#define CRID_PRESENT_TEXT_OUT_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "record/sink.h"

// Text made piece by piece: the writers append to text() and call spill(),
// which hands all the text held on to its Sink once kPiece bytes are
// ready. A writer calls it where it likes: after a line, a record, or
// within a long value (JSON and the .nfo every 4 KiB of one), so a piece
// may end anywhere, even inside a UTF-8 character; append_in_pieces alone
// keeps characters whole. Without a Sink the whole text is kept, for take().
class TextOut {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;

  TextOut() = default;
  explicit TextOut(Sink& to) : to_(&to) {}

  std::string& text() { return text_; }
  // Hands the text on once it holds a piece.
  void spill() {
    if (to_ != nullptr && text_.size() >= kPiece) hand_on(false);
  }
  // Appends `text`, each byte by `put(byte, text())`, and hands the text on
  // in pieces as it grows (each ending before a byte that continues a
  // UTF-8 character), so that a long value is never held whole twice.
  template <typename Put>
  void append_in_pieces(const std::string& text, Put put) {
    for (std::size_t at = 0; at < text.size();) {
      for (const std::size_t end = piece_end(text, at); at < end; ++at) put(text[at], text_);
      spill();
    }
  }
  // The same for bytes appended as they are.
  void append_in_pieces(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = piece_end(text, at);
      text_.append(text, at, end - at);
      at = end;
      spill();
    }
  }
  // Hands all of the text on. False, errno set, once any write has failed;
  // nothing more is written after that.
  bool flush() { return hand_on(true); }
  // From here on the text is made safe for a terminal (terminal_text) as
  // it is handed on, for a UTF-8 terminal where `utf8`; a piece handed on
  // before the end stops short of a character not yet whole.
  void for_terminal(bool utf8) {
    terminal_ = true;
    utf8_ = utf8;
  }
  // The whole text, where it is kept.
  std::string take() { return std::move(text_); }
  // Whether a write has failed (flush() then says why).
  bool failed() const { return failed_; }
  // How many bytes have been handed on so far.
  std::size_t handed() const { return handed_; }

 private:
  // Where the piece of `text` from `at` ends: a piece's length on, or
  // before, a byte that continues a UTF-8 character there.
  static std::size_t piece_end(const std::string& text, std::size_t at) {
    std::size_t end = std::min(text.size(), at + kPiece);
    while (end < text.size() && end > at + 1 &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
    return end;
  }
  // Hands the text on: all of it, or where `all` is false up to where a
  // terminal may be given it.
  bool hand_on(bool all);

  Sink* to_ = nullptr;
  std::string text_;
  std::size_t handed_ = 0;
  bool terminal_ = false, utf8_ = false;
  bool failed_ = false;
  int error_ = 0;
};

#endif  // CRID_PRESENT_TEXT_OUT_H_
