// One destination of output: standard output, a descriptor, or a file
// that is replaced whole or not at all. It takes bytes as a Sink and knows
// nothing of what they say.
#ifndef CRID_RECORD_OUTPUT_FILE_H_
#define CRID_RECORD_OUTPUT_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include "record/failure.h"
#include "record/sink.h"

class TempGuard;
class Walk;

// One destination of output, open from open_*() until finish() or its end.
class OutputFile : public Sink {
 public:
  OutputFile();
  // A file not finished is removed, and any earlier file stays as it was.
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Standard output, written as it is.
  void open_stdout();

  // The file `path`, walked once (path_walk.h), by these rules:
  // - A descriptor entry of procfs is written through by the rules of
  //   proc_descriptor.h.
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
  // Returns false, failure() saying why, when it cannot be opened.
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
  bool write(const char* bytes, std::size_t count) override;
  bool write(const std::string& text) { return write(text.data(), text.size()); }

  // Completes the output: a new file is synced and renamed into its place.
  // Returns false, errno and failure() set, any earlier file as it was, when
  // the output could not be completed.
  bool finish();

  // Whether what is written goes straight to a terminal (no new file).
  bool is_terminal() const;

  // Whether finish() would rename the new file over `st` (by device and
  // inode): an existing file named by open().
  bool replaces(const struct stat& st) const {
    return replacing_ && st.st_dev == replaced_.st_dev && st.st_ino == replaced_.st_ino;
  }

  // Why the last open() or finish() failed.
  const Failure& failure() const { return failure_; }

  // finish() in two steps, for a Batch: the new file closed unflushed, then
  // renamed into its place. Each false with failure() set, the new file gone.
  bool close_waiting();
  bool put_in_place();
  // The held folder of a new file (-1 for any other output).
  int folder() const { return folder_; }

 private:
  bool open_temp(mode_t mode, bool keep_owner, uid_t uid, gid_t gid,
                 const gid_t* group = nullptr);
  // Whether the new file's name still holds the file made; false, failure()
  // set, where someone put another there.
  bool still_ours();
  bool open_descriptor(Walk& walk);
  // A FIFO, a terminal or a device the caller named, written as it is: the
  // one the walk saw as `st` and holds as `seen` (O_PATH, closed here), and
  // not another user's, whose reader could hold the open for ever.
  bool open_special(const Walk& walk, int seen, const struct stat& st);
  // Fails with `error` (an errno) or `reason`; false.
  bool fail(int error, const char* reason = nullptr);

  int fd_ = -1;
  bool owned_ = false;       // fd_ is closed by finish().
  int folder_ = -1;          // The held folder of a new file, else -1.
  std::string temp_;         // The new file's name there while it is written,
  struct stat made_ {};      // and the file as it was made.
  std::string target_;       // The name it replaces there,
  bool replacing_ = false;   // and the file there when open() found one.
  struct stat replaced_ {};
  std::unique_ptr<TempGuard> guard_;
  Failure failure_;
};

// Writes all of `text` to the file descriptor `fd`, sending the rest after
// a short write.
bool write_all(int fd, const char* text, std::size_t count);
inline bool write_all(int fd, const std::string& text) {
  return write_all(fd, text.data(), text.size());
}

#endif  // CRID_RECORD_OUTPUT_FILE_H_
