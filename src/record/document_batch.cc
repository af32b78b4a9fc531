#include "record/document_batch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "record/temp_guard.h"

// The most documents a batch holds, whatever the limit of open files: each
// keeps its temporary file watched, so with the one being written and one
// more output they stay within the signal guard's places.
constexpr rlim_t kMostWaiting = 200;
static_assert(kMostWaiting + 2 <= kMostTempFiles, "every temporary file has a guard's place");

Batch::Batch() {
  struct rlimit files;
  const rlim_t open = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 64;
  most_ = open == RLIM_INFINITY || open > 2 * kMostWaiting + 16 ? kMostWaiting
          : open > 16                                          ? (open - 16) / 2
                                                                : 1;
}

void Batch::add(std::unique_ptr<OutputFile> file, const std::string& shown) {
  waiting_.push_back(std::move(file));
  shown_.push_back(shown);
}

// Flushes the file system or the folder held at `folder` by `flush`; 0 or
// errno.
template <typename Flush>
static int flush_at(int folder, Flush flush) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = flush(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

std::vector<std::string> Batch::commit() {
  std::vector<std::string> why(waiting_.size());
  std::vector<bool> failed(waiting_.size(), false);
  const auto fail = [&](std::size_t k, const std::string& reason) {
    failed[k] = true;
    why[k] = reason;
  };
  for (std::size_t k = 0; k < waiting_.size(); ++k) {
    if (!waiting_[k]->close_waiting()) fail(k, waiting_[k]->failure().reason());
  }
  // One flush for each file system, one for each folder: a folder is told
  // by its device and inode.
  std::vector<std::pair<dev_t, ino_t>> folders(waiting_.size());
  for (std::size_t k = 0; k < waiting_.size(); ++k) {
    struct stat st;
    if (::fstatat(waiting_[k]->folder(), "", &st, AT_EMPTY_PATH) == 0) {
      folders[k] = {st.st_dev, st.st_ino};
    }
  }
  // Flushes by `flush` once for each key(k) among the files not failed; a
  // failed flush fails every file of its key.
  const auto once_each = [&](auto key, auto flush) {
    std::vector<std::pair<dev_t, ino_t>> done;
    for (std::size_t k = 0; k < waiting_.size(); ++k) {
      if (failed[k] || std::find(done.begin(), done.end(), key(k)) != done.end()) continue;
      done.push_back(key(k));
      const int error = flush_at(waiting_[k]->folder(), flush);
      for (std::size_t j = k; error != 0 && j < waiting_.size(); ++j) {
        if (!failed[j] && key(j) == key(k)) fail(j, std::strerror(error));
      }
    }
  };
  const auto file_system = [&](std::size_t k) { return std::make_pair(folders[k].first, ino_t{0}); };
  const auto folder = [&](std::size_t k) { return folders[k]; };
  // A kernel before 2.6.39 has no syncfs: then all is flushed.
  const auto flush_file_system = [](int fd) {
    if (::syncfs(fd) == 0) return 0;
    if (errno != ENOSYS) return -1;
    ::sync();
    return 0;
  };
  once_each(file_system, flush_file_system);
  for (std::size_t k = 0; k < waiting_.size(); ++k) {
    // A file that failed its flush goes with its guard; the old one stays.
    if (failed[k]) {
      waiting_[k].reset();
    } else if (!waiting_[k]->put_in_place()) {
      fail(k, waiting_[k]->failure().reason());
    }
  }
  once_each(folder, [](int fd) { return ::fsync(fd); });
  waiting_.clear();
  return why;
}

