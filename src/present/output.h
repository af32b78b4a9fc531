// Where a rendered text goes: standard output, a descriptor, or a file
// that is replaced whole or not at all. Texts are handed on in pieces as
// they are made, so no output is ever held whole.
#ifndef CRID_PRESENT_OUTPUT_H_
#define CRID_PRESENT_OUTPUT_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class TempGuard;
class Walk;

// One destination of output, open from open_*() until finish() or its end.
class OutputFile {
 public:
  OutputFile();
  // A file not finished is removed, and any earlier file stays as it was.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Standard output, written as it is.
  void open_stdout();

  // The file `path`, walked once (path_walk.h), by these rules:
  // - A descriptor entry of procfs (PID/fd/N or PID/task/TID/fd/N, however
  //   reached: /dev/stdout, /dev/fd/N, /proc/self/fd/N, a link to one) is
  //   written through: one of this process through the descriptor as it
  //   is, nothing truncated, its offset and append mode kept; one of
  //   another process is opened without truncation and appended to. Either
  //   only where that descriptor is open for writing.
  // - Links are followed by the link rule, up to 40, and the file at the
  //   end is replaced: the text goes to a new file in the same folder,
  //   held since the walk, renamed over it there by finish(). In a folder
  //   others may write to, an existing object is replaced or written only
  //   when it belongs to the caller or to the folder's owner.
  // - A replaced file keeps its permission bits and, outside such a
  //   folder, its owner and group where the caller may give them; a new
  //   one gets 0666 less the umask.
  // - An existing object that is not a regular file (a FIFO, a terminal)
  //   is written to directly.
  // Returns false, why() saying why, when it cannot be opened.
  bool open(const std::string& path);

  // The place `walk` stands at, for a document of the tools' own: whatever
  // stands there (a file, a link, which is not followed) is replaced by a
  // new file of `mode` less the umask, renamed onto it by finish(); in a
  // folder others may write to only what belongs to the caller or the
  // folder's owner. The group bits of `mode` stay only where the new file's
  // group (a setgid folder's, say) is `group`, and an access list that the
  // folder's default one gave it is taken off, so that the bits alone say
  // who may read it.
  bool open_place(const Walk& walk, mode_t mode, gid_t group);

  // Writes `count` bytes; false with errno once a write has failed.
  bool write(const char* bytes, std::size_t count);
  bool write(const std::string& text) { return write(text.data(), text.size()); }

  // Completes the output: a new file is synced and renamed into its place.
  // Returns false, errno and why() set, any earlier file as it was, when
  // the output could not be completed.
  bool finish();

  // Whether what is written goes straight to a terminal (no new file).
  bool is_terminal() const;

  // Why the last open() or finish() failed.
  std::string why() const;

  // finish() in two steps, for a Batch: the new file closed unflushed, then
  // renamed into its place. Each false with why() set, the new file gone.
  bool close_waiting();
  bool put_in_place();
  // The held folder of a new file (-1 for any other output).
  int folder() const { return folder_; }

 private:
  bool open_temp(mode_t mode, bool keep_owner, uid_t uid, gid_t gid,
                 const gid_t* group = nullptr);
  // Whether the new file's name still holds the file made; false, why()
  // set, where someone put another there.
  bool still_ours();
  bool open_descriptor(Walk& walk);
  // Fails with `error` (an errno) or `reason`; false.
  bool fail(int error, const char* reason = nullptr);

  int fd_ = -1;
  bool owned_ = false;       // fd_ is closed by finish().
  int folder_ = -1;          // The held folder of a new file, else -1.
  std::string temp_;         // The new file's name there while it is written,
  struct stat made_ {};      // and the file as it was made.
  std::string target_;       // The name it replaces there.
  std::unique_ptr<TempGuard> guard_;
  int error_ = 0;
  const char* reason_ = nullptr;
};

// Documents written whole whose new files wait to be put in place: made
// durable together, one syncfs for each file system, then renamed into
// place, then each folder flushed once. After a crash no document is empty
// or half-written and none of the old ones is lost; a signal or a failed
// flush before the renames removes every waiting file and keeps every old
// document.
class Batch {
 public:
  Batch();
  // Takes over `file`, written but not finished, shown as `shown`.
  void add(std::unique_ptr<OutputFile> file, const std::string& shown);
  bool empty() const { return waiting_.empty(); }
  // Whether it holds as many as it should: each holds two descriptors.
  bool full() const { return waiting_.size() >= most_; }
  // Puts every waiting document in place, and calls `done(shown, why)` for
  // each in the order added, `why` empty where it is in place.
  template <typename Done>
  void commit(Done done) {
    const std::vector<std::string> why = commit();
    for (std::size_t k = 0; k < why.size(); ++k) done(shown_[k], why[k]);
    shown_.clear();
  }

 private:
  std::vector<std::string> commit();
  std::vector<std::unique_ptr<OutputFile>> waiting_;
  std::vector<std::string> shown_;
  std::size_t most_;
};

// Text made piece by piece: the writers append to text() and call spill(),
// which hands the text on to its OutputFile once kPiece bytes are ready.
// Without an OutputFile the whole text is kept, for take().
class TextOut {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;

  TextOut() = default;
  explicit TextOut(OutputFile& to) : to_(&to) {}

  std::string& text() { return text_; }
  // Hands the text on once it holds a piece.
  void spill() {
    if (to_ != nullptr && text_.size() >= kPiece) hand_on();
  }
  // Appends `text`, each byte by `put(byte, text())`, and hands the text on
  // in pieces as it grows (each ending before a byte that continues a
  // UTF-8 character), so that a long value is never held whole twice.
  template <typename Put>
  void append_in_pieces(const std::string& text, Put put) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = std::min(text.size(), at + kPiece);
      while (end < text.size() && end > at + 1 &&
             (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
      }
      for (; at < end; ++at) put(text[at], text_);
      spill();
    }
  }
  // Hands all of the text on. False, errno set, once any write has failed;
  // nothing more is written after that.
  bool flush() { return hand_on(); }
  // From here on the text is made safe for a terminal (terminal_text) as
  // it is handed on, for a UTF-8 terminal where `utf8`.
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
  bool hand_on();

  OutputFile* to_ = nullptr;
  std::string text_;
  std::size_t handed_ = 0;
  bool terminal_ = false, utf8_ = false;
  bool failed_ = false;
  int error_ = 0;
};

// Writes all of `text` to the file descriptor `fd`, sending the rest after
// a short write.
bool write_all(int fd, const char* text, std::size_t count);
inline bool write_all(int fd, const std::string& text) {
  return write_all(fd, text.data(), text.size());
}

#endif  // CRID_PRESENT_OUTPUT_H_
