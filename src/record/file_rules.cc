/*
 * Judges a path by name: check_links asks trusted_in_folder about the link's owner, then has
 * follow_link rewrite its copy of the path, until the path names no link.
 */
#include "record/file_rules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool trusted_in_folder(const std::string& path, uid_t owner, bool& shared) {
  struct stat folder;
  shared = false;
  if (::stat(folder_of(path).c_str(), &folder) != 0) return false;
  // Both bits are needed: in a folder of mode 0777, without the sticky bit, any owner passes.
  shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  if (!shared || owner == ::geteuid() || owner == folder.st_uid) return true;
  errno = EACCES;
  return false;
}

bool follow_link(std::string& path) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    // readlink cuts a long target short without an error, so a full buffer may hold only part of
    // it.
    if (static_cast<std::size_t>(n) < buf.size()) {
      std::string target(buf.data(), static_cast<std::size_t>(n));
      const std::size_t slash = path.rfind('/');
      if (target.empty() || target[0] != '/') {
        // With the slash kept, /a/b pointing to c becomes /a/c.
        target = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + target;
      }
      path = target;
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

int check_links(const std::string& path) {
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    bool shared;
    if (!trusted_in_folder(at, st.st_uid, shared)) return errno;
    // Forty links are followed; the forty-first gives ELOOP.
    if (links == kMostLinks) return ELOOP;
    if (!follow_link(at)) return 0;
  }
}
