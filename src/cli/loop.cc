#include "cli/loop.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/tool.h"
#include "present/text_out.h"
#include "present/terminal.h"
#include "record/crid_file.h"
#include "record/crid_record.h"
#include "record/output_file.h"
#include "record/path_walk.h"

int Worst::status() const {
  if (failed) return kExitFailure;
  if (missing) return kExitNotFound;
  if (incomplete) return kExitIncomplete;
  return kExitDone;
}

void Mode::say_failed(const char* tool, const std::string& path, const Failure& failure) {
  complain(tool, path, failure.reason());
}

void complain_about_output(const Request& request, const std::string& why, const char* tool) {
  if (request.to_file()) {
    complain(tool, request.output_path, why);
  } else {
    complain_about(tool, "standard output", why);
  }
}

bool open_output(const Request& request, OutputFile& file, const char* tool) {
  if (!request.to_file()) {
    file.open_stdout();
    return true;
  }
  if (file.open(request.output_path)) return true;
  complain(tool, request.output_path, file.failure().reason());
  return false;
}

bool OneFileMode::record(const std::string& path, const Read& read, Worst& worst) {
  OutputFile file;
  if (!open_output(request_, file, tool_)) {
    worst.failed = true;
    return false;
  }
  TextOut out(file);
  if (text_ != OneText::kScript && file.is_terminal()) {
    utf8_terminal_ = utf8_locale();
    out.for_terminal(utf8_terminal_);
  }
  bool written = false;
  const Failure failure = attempt([&] {
    render(read, out);
    // The report and the script: one more line feed on standard output.
    if (!request_.to_file() && text_ != OneText::kDocument) out.text() += '\n';
    written = out.flush() && file.finish();
  });
  if (failure) {
    complain(tool_, path, failure.reason());
  } else if (!written) {
    complain_about_output(request_, file.failure().reason(), tool_);
  } else {
    return true;
  }
  worst.failed = true;
  return false;
}

namespace {

// The loop itself: each CRID_FILE in the order given, a folder's crid
// files in byte order of their names.
class Loop {
 public:
  Loop(const Request& request, Mode& mode, const char* tool)
      : request_(request), mode_(mode), tool_(tool) {}

  int run() {
    for (const std::string& path : request_.paths) {
      if (mode_.stopped()) break;
      argument(path);
      if (mode_.one_file()) break;
    }
    if (!mode_.finish(worst_)) worst_.failed = true;
    return worst_.status();
  }

 private:
  // Says why `path` fails, missing or failed.
  void fail(const std::string& path, const Failure& failure) {
    mode_.before_saying(worst_);
    mode_.say_failed(tool_, path, failure);
    (failure.missing() ? worst_.missing : worst_.failed) = true;
    mode_.failed(path, failure.reason());
  }

  // One CRID_FILE: standard input, a folder or a crid file.
  void argument(const std::string& path) {
    if (path == "-" || mode_.one_file()) return read(path, nullptr);
    // The folder of the last argument is held: the next one in the same
    // folder, as spelled, is taken there without a walk of its own.
    const std::string parent = path.substr(0, last_part_at(path));
    const std::string last = path.substr(parent.size());
    const bool plain = !last.empty() && last != "." && last != "..";
    Walk walk;
    if (!plain || !parent_held_ || parent != parent_) {
      parent_held_ = false;
      if (const int error = walk.to_last(path)) return fail(path, Failure(error));
      if (plain && walk.folder().copy_to(parent_folder_) == 0) {
        parent_ = parent;
        parent_held_ = true;
      }
    }
    if (parent_held_) {
      Folder borrowed;
      borrowed.borrow(parent_folder_);
      walk.at(std::move(borrowed), last);
    }
    // A mode that reads what it is given opens it at once: a file is read,
    // a folder then listed.
    if (!mode_.regular_only()) {
      bool is_folder = false;
      read(path, &walk, false, &is_folder);
      if (!is_folder) return;
      return list(path, walk);
    }
    struct stat found;
    Folder beside;
    if (parent_held_) {
      beside.borrow(parent_folder_);
    } else if (const int error = walk.folder().copy_to(beside)) {
      return fail(path, Failure(error));
    }
    const std::string name = walk.name();
    if (const int error = walk.find(found)) return fail(path, Failure(error));
    if (S_ISDIR(found.st_mode)) return list(path, walk);
    one(path, walk, beside, name, found);
  }

  // The folder `path` that `walk` stands at, listed.
  void list(const std::string& path, const Walk& walk) {
    const int fd = ::openat(walk.folder().fd(), walk.name().c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(path, Failure(errno));
    folder(fd, path.back() == '/' ? path : path + "/", 0);
  }

  // Subfolders gone into below a folder given, at the most.
  static constexpr int kDeepest = 64;

  // A name in a folder that the loop takes: a crid file, or a subfolder.
  struct Entry {
    std::string name;
    bool folder;
  };

  // The entries of the folder open at `fd` (taken over), held as `held`,
  // sorted; false after saying why, shown as `shown`, it cannot be listed.
  bool entries_of(int fd, const std::string& shown, Folder& held, std::vector<Entry>& entries) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (const int error = copy < 0 ? errno : held.adopt(copy, "")) {
      ::close(fd);
      fail(shown, Failure(error));
      return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const int error = errno;
      ::close(fd);
      fail(shown, Failure(error));
      return false;
    }
    errno = 0;
    while (const struct dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name[0] == '.') continue;  // Hidden, as the shell's * leaves them.
      bool is_folder = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        is_folder = ::fstatat(held.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(st.st_mode);
      }
      const bool sub = request_.recursive && is_folder;
      if (sub || ends_with(name, ".crid")) entries.push_back({name, sub});
      errno = 0;
    }
    const int listed = errno;
    ::closedir(dir);
    if (listed != 0) {
      fail(shown, Failure(listed));
      return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
  }

  // The crid files of the folder open at `fd` (taken over), shown as
  // `shown` and a name, and with --recursive those of its subfolders, at
  // `depth` below the folder given.
  void folder(int fd, const std::string& shown, int depth) {
    Folder held;
    std::vector<Entry> entries;
    if (!entries_of(fd, shown, held, entries)) return;
    for (const Entry& entry : entries) {
      if (mode_.stopped()) return;
      const std::string path = shown + entry.name;
      if (entry.folder) {
        subfolder(held, entry.name, path, depth);
        continue;
      }
      Walk walk;
      Folder at;
      at.borrow(held);
      walk.at(std::move(at), entry.name);
      // A folder's names are another's to make: only regular files are
      // read there, so that no FIFO among them can hold the run.
      struct stat found;
      if (const int error = walk.find(found)) {
        fail(path, Failure(error));
      } else if (!S_ISREG(found.st_mode)) {
        fail(path, Failure("not a regular file"));
      } else {
        one(path, walk, held, entry.name, found, true);
      }
    }
  }

  // The subfolder `name` of `held`, shown as `path`, below the folder at
  // `depth`.
  void subfolder(const Folder& held, const std::string& name, const std::string& path,
                 int depth) {
    if (depth == kDeepest) return fail(path, Failure("folders nested too deep; not gone into"));
    const int sub =
        ::openat(held.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return fail(path, Failure(errno));
    folder(sub, path + "/", depth + 1);
  }

  // The crid file `path` that `walk` found as `found`, its name `name` in
  // the folder `beside`.
  void one(const std::string& path, Walk& walk, const Folder& beside, const std::string& name,
           const struct stat& found, bool regular_only = false) {
    if (!mode_.may_read(found, worst_)) return;
    if (mode_.regular_only()) {
      if (!S_ISREG(found.st_mode)) return fail(path, Failure("not a regular file"));
      if (!mode_.wanted(path, beside, name, found, worst_)) return;
    }
    read(path, &walk, regular_only || mode_.regular_only());
  }

  // Opens the crid file `path` at `walk`'s last part; without one,
  // standard input for - where the mode reads it, else by the path.
  CridFile* open_crid(const std::string& path, Walk* walk, bool regular_only) {
    if (walk != nullptr) return new CridFile(*walk, regular_only);
    if (path == "-" && mode_.reads_standard_input()) {
      return new CridFile(CridFile::StandardInput());
    }
    return new CridFile(path);
  }

  // Reads the crid file `path` (open_crid()) and hands its record on.
  // Where `is_folder` is given, a folder found there is no failure: it
  // says so instead.
  void read(const std::string& path, Walk* walk, bool regular_only = false,
            bool* is_folder = nullptr) {
    CridRecord fresh;
    Read read(mode_.one_file() ? record_of_the_run() : fresh);
    ::clock_gettime(CLOCK_REALTIME, &read.before);
    bool ends = false;
    const Failure failure = attempt([&] {
      const std::unique_ptr<CridFile> file(open_crid(path, walk, regular_only));
      read.opened = file->status();
      ends = !mode_.may_read(read.opened, worst_);
      if (ends) return;
      read.note = read.record.read_crid_file(*file, path);
      if (mode_.stamps() && !file->status_now(read.after)) read.after = {};
    });
    if (failure && is_folder != nullptr && failure.error() == EISDIR) {
      *is_folder = true;
      return;
    }
    if (failure) return fail(path, failure);
    if (ends) return;
    if (mode_.record(path, read, worst_) && !read.note.complete()) {
      mode_.before_saying(worst_);
      complain(tool_, path, "incomplete: " + read.note.message());
      worst_.incomplete = true;
    }
  }

  const Request& request_;
  Mode& mode_;
  const char* tool_;
  Worst worst_;
  bool parent_held_ = false;  // parent_folder_ holds the folder spelled parent_.
  std::string parent_;
  Folder parent_folder_;
};

}  // namespace

int run_loop(const Request& request, Mode& mode, const char* tool) {
  return Loop(request, mode, tool).run();
}
