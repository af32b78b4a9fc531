// One walk for every path the tools open, create or rename: from a held
// folder, one part at a time (openat with O_PATH | O_NOFOLLOW), so that
// every later step acts on the descriptors the walk found and no name is
// looked up twice. A rename or swap made by someone else during the run
// cannot move a read or a write elsewhere.
//
// The link rule: in a folder that others than its owner may write to
// (group- or world-writable, sticky or not), a link is followed only when
// it belongs to the caller or to the folder's owner; otherwise EACCES.
// Root, whose rights a link would lend to whoever made it, follows only
// its own links, in any folder. The rule holds for every part of a path,
// not only its last, where the kernel's own protection is switched off.
#ifndef CRID_RECORD_PATH_WALK_H_
#define CRID_RECORD_PATH_WALK_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// Whether `name` ends in `suffix` (".crid", ".nfo").
inline bool ends_with(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Where the last part of `path` starts: right after its last slash, or at
// 0 without one. What comes before is the folder as spelled ("" or ending
// in a slash).
inline std::size_t last_part_at(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Whether a FIFO, socket or device that belongs to `owner` may be opened:
// whoever owns one can hold a read or a write of it, and the run, for
// ever, so only the caller's and root's are, in any folder.
bool special_file_trusted(uid_t owner);

// Links followed in one walk before giving up, as the kernel does.
constexpr int kMostLinks = 40;

// A folder held open by its descriptor, with what fstat saw of it.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Takes over `fd`, a descriptor of a folder entered by `name`; 0, or
  // errno with `fd` closed.
  int adopt(int fd, const std::string& name);
  // Another hold of the same folder; 0 or errno.
  int copy_to(Folder& other) const;
  // The same folder as `other`, without a hold of its own: `other` must
  // outlive it.
  void borrow(const Folder& other);

  // The working folder or the root, held; 0 or errno.
  int hold_working();
  int hold_root();

  int fd() const { return fd_; }
  const struct stat& status() const { return status_; }
  // The name it was entered by ("" for the working folder or the root).
  const std::string& name() const { return name_; }
  // Whether others than its owner may write into it.
  bool shared() const { return (status_.st_mode & (S_IWGRP | S_IWOTH)) != 0; }
  // Whether an object there owned by `owner` may be trusted: always
  // outside a shared folder, else only the caller's or the folder's owner's.
  bool trusts(uid_t owner) const;
  // Whether a link there owned by `owner` is followed: the caller's
  // always; for root no other; for others, those that trusts() holds.
  bool follows(uid_t owner) const;
  // Whether the folder lies on procfs.
  bool on_procfs() const;

 private:
  int fd_ = -1;
  bool owned_ = true;  // fd_ is closed with it.
  struct stat status_ {};
  std::string name_;
};

// A path walked up to its last part: the folder that holds it, held, and
// the last part's name in it ("." for a path that ends in a slash).
class Walk {
 public:
  // Walks every part of `path` but its last from the working folder (from
  // the root for an absolute path), following links by the link rule.
  // 0, or why it cannot be walked (ENOENT, ENOTDIR, EACCES, ELOOP, ...).
  int to_last(const std::string& path);
  // Walks on from `folder` (taken over) to `name` in it, as to_last does
  // for a path of one part.
  void at(Folder folder, const std::string& name);

  // Looks at the last part without following it: 0 with `st` as fstatat
  // saw it and `fd` an O_PATH descriptor of it (the caller closes it), or
  // errno (ENOENT where nothing is there).
  int look(struct stat& st, int& fd) const;

  // look() through links at the last part, by the link rule: 0 with `st`
  // of what they lead to, where the walk then stands, or errno.
  int find(struct stat& st);

  // Opens the last part with `flags` (O_NOFOLLOW is added), following
  // links there by the link rule: the walk then stands where they led.
  // 0 with `fd` open, or errno; ELOOP after kMostLinks links in all.
  int open(int flags, int& fd);

  // The last part is a link (seen at `link_fd`, an O_PATH descriptor, with
  // `st`): checks the link rule and walks on to where it leads. 0 or errno.
  int follow(int link_fd, const struct stat& st);

  // Whether the last part is the entry of a descriptor in a procfs folder
  // PID/fd or PID/task/TID/fd (however that folder was reached): a link
  // that the kernel follows to the open file, whatever its text says.
  bool at_descriptor() const;

  Folder& folder() { return folder_; }
  const Folder& folder() const { return folder_; }
  const std::string& name() const { return name_; }

 private:
  // Walks the parts of `path` from the folder held now, all but the last;
  // that one becomes name_.
  int walk(const std::string& path);
  Folder folder_;
  std::string name_;
  int links_ = 0;
};

#endif  // CRID_RECORD_PATH_WALK_H_
