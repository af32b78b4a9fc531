#include "cli/batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli/exit_status.h"
#include "cli/tool.h"
#include "present/charset.h"
#include "present/csv.h"
#include "present/json.h"
#include "present/listing.h"
#include "present/nfo.h"
#include "present/template.h"
#include "present/terminal.h"
#include "present/text_out.h"
#include "record/crid_file.h"
#include "record/crid_record.h"
#include "record/document_batch.h"
#include "record/output_file.h"
#include "record/path_walk.h"

int Worst::status() const {
  if (failed) return kExitFailure;
  if (missing) return kExitNotFound;
  if (incomplete) return kExitIncomplete;
  return kExitDone;
}

void complain_about_output(const Request& request, const std::string& why) {
  if (request.to_file()) {
    complain(kTool, request.output_path, why);
  } else {
    complain_about(kTool, "standard output", why);
  }
}

// Opens the output of one run; false after saying why.
bool open_output(const Request& request, OutputFile& file) {
  if (!request.to_file()) {
    file.open_stdout();
    return true;
  }
  if (file.open(request.output_path)) return true;
  complain(kTool, request.output_path, file.why());
  return false;
}

namespace {

// A file read by the loop: the record, the reader's note, the file as
// fstat saw it once open and again once read, and the clock just before
// it was opened.
struct Read {
  CridRecord record;
  ReadNote note;
  struct stat opened {};
  struct stat after {};
  struct timespec before {};
};

// What a many-file mode does with each recording.
class Mode {
 public:
  virtual ~Mode() = default;
  // Whether only a regular file is read; then each is looked at before it
  // is opened, and wanted() asked.
  virtual bool regular_only() const { return false; }
  // Before the crid file `path` is opened: `beside` holds the folder its
  // name `name` stands in, `found` is the file there as the walk found it.
  // False to pass it over, counted as the mode sees fit (an up-to-date
  // document needs no read).
  virtual bool wanted(const std::string& /*path*/, const Folder& /*beside*/,
                      const std::string& /*name*/, const struct stat& /*found*/,
                      Worst& /*worst*/) {
    return true;
  }
  // Hands the record on. Returns false where what it wrote failed (said,
  // and noted in `worst`); then no incomplete warning follows.
  virtual bool record(const std::string& path, const Read& read, Worst& worst) = 0;
  // A file that could not be found or read; its line on stderr is said.
  virtual void failed(const std::string& /*path*/, const std::string& /*why*/) {}
  // Whether the run ends here: its output cannot be written.
  virtual bool stopped() const { return false; }
  // After the last file. Returns false where the output failed (said).
  virtual bool finish(Worst& /*worst*/) { return true; }
  // Before the loop says anything on stderr: what the mode has yet to say
  // goes first.
  virtual void before_saying(Worst& /*worst*/) {}
};

// The loop itself: each CRID_FILE in the order given, a folder's crid
// files in byte order of their names.
class Loop {
 public:
  Loop(const Request& request, Mode& mode) : request_(request), mode_(mode) {}

  int run() {
    for (const std::string& path : request_.paths) {
      if (mode_.stopped()) break;
      argument(path);
    }
    if (!mode_.finish(worst_)) worst_.failed = true;
    return worst_.status();
  }

 private:
  // Says why `path` fails: missing or failed by `error` (an errno, or 0
  // with `why`).
  void fail(const std::string& path, int error, const std::string& why = "") {
    mode_.before_saying(worst_);
    const std::string reason = error != 0 ? std::strerror(error) : why;
    complain(kTool, path, reason);
    (error != 0 && is_missing(error) ? worst_.missing : worst_.failed) = true;
    mode_.failed(path, reason);
  }

  // One CRID_FILE: standard input, a folder or a crid file.
  void argument(const std::string& path) {
    if (path == "-") return read(path, nullptr);
    // The folder of the last argument is held: the next one in the same
    // folder, as spelled, is taken there without a walk of its own.
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string last = path.substr(parent.size());
    const bool plain = !last.empty() && last != "." && last != "..";
    Walk walk;
    if (!plain || !parent_held_ || parent != parent_) {
      parent_held_ = false;
      if (const int error = walk.to_last(path)) return fail(path, error);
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
      return fail(path, error);
    }
    const std::string name = walk.name();
    if (const int error = walk.find(found)) return fail(path, error);
    if (S_ISDIR(found.st_mode)) return list(path, walk);
    one(path, walk, beside, name, found);
  }

  // The folder `path` that `walk` stands at, listed.
  void list(const std::string& path, const Walk& walk) {
    const int fd = ::openat(walk.folder().fd(), walk.name().c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(path, errno);
    folder(fd, path.back() == '/' ? path : path + "/", 0);
  }

  // Subfolders gone into below a folder given, at the most.
  static constexpr int kDeepest = 64;

  // The crid files of the folder open at `fd` (taken over), shown as
  // `shown` and a name, and with --recursive those of its subfolders, at
  // `depth` below the folder given.
  void folder(int fd, const std::string& shown, int depth) {
    Folder held;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (const int error = copy < 0 ? errno : held.adopt(copy, "")) {
      ::close(fd);
      return fail(shown, error);
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const int error = errno;
      ::close(fd);
      return fail(shown, error);
    }
    struct Entry {
      std::string name;
      bool folder;
    };
    std::vector<Entry> entries;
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
    if (listed != 0) return fail(shown, listed);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& entry : entries) {
      if (mode_.stopped()) return;
      const std::string path = shown + entry.name;
      if (entry.folder) {
        if (depth == kDeepest) {
          fail(path, 0, "folders nested too deep; not gone into");
          continue;
        }
        const int sub = ::openat(held.fd(), entry.name.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
          fail(path, errno);
          continue;
        }
        folder(sub, path + "/", depth + 1);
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
        fail(path, error);
        continue;
      }
      if (!S_ISREG(found.st_mode)) {
        fail(path, 0, "not a regular file");
        continue;
      }
      one(path, walk, held, entry.name, found, true);
    }
  }

  // The crid file `path` that `walk` found as `found`, its name `name` in
  // the folder `beside`.
  void one(const std::string& path, Walk& walk, const Folder& beside, const std::string& name,
           const struct stat& found, bool regular_only = false) {
    if (mode_.regular_only()) {
      if (!S_ISREG(found.st_mode)) return fail(path, 0, "not a regular file");
      if (!mode_.wanted(path, beside, name, found, worst_)) return;
    }
    read(path, &walk, regular_only || mode_.regular_only());
  }

  // Reads the crid file `path` at `walk`'s last part (standard input
  // without one) and hands its record on.
  // Where `is_folder` is given, a folder found there is no failure: it
  // says so instead.
  void read(const std::string& path, Walk* walk, bool regular_only = false,
            bool* is_folder = nullptr) {
    Read read;
    ::clock_gettime(CLOCK_REALTIME, &read.before);
    int error = 0;
    const std::string why = failure_of([&] {
      try {
        std::unique_ptr<CridFile> file(walk == nullptr
                                           ? new CridFile(CridFile::StandardInput())
                                           : new CridFile(*walk, regular_only));
        read.opened = file->status();
        read.note = read.record.read_crid_file(*file, path);
        if (mode_.regular_only() && !file->status_now(read.after)) read.after = {};
      } catch (const CridFileError& e) {
        error = e.error();
        throw;
      }
    });
    if (!why.empty() && is_folder != nullptr && error == EISDIR) {
      *is_folder = true;
      return;
    }
    if (!why.empty()) return fail(path, error, why);
    if (mode_.record(path, read, worst_) && !read.note.complete()) {
      mode_.before_saying(worst_);
      complain(kTool, path, "incomplete: " + read.note.message());
      worst_.incomplete = true;
    }
  }

  const Request& request_;
  Mode& mode_;
  Worst worst_;
  bool parent_held_ = false;  // parent_folder_ holds the folder spelled parent_.
  std::string parent_;
  Folder parent_folder_;
};

// A mode whose output is one text of the run, in pieces.
class OneOutput : public Mode {
 public:
  explicit OneOutput(const Request& request)
      : request_(request),
        charset_(request.table()),
        out_(file_) {}
  // Opens the output, on a terminal shown so that no text steers it; false
  // after saying why.
  bool open() {
    if (!open_output(request_, file_)) return false;
    if (file_.is_terminal()) out_.for_terminal(utf8_locale());
    return true;
  }
  // Its output cannot be written, or was cut.
  bool stopped() const override { return cut_ || out_.failed(); }
  bool finish(Worst&) override {
    put_end();
    if (out_.flush() && file_.finish()) return true;
    complain_about_output(request_, std::strerror(errno));
    return false;
  }

 protected:
  // Whatever comes after the last record.
  virtual void put_end() {}
  // Hands the record on by `put`: a text that fails as it is made (memory)
  // is taken back while none of it has gone out; after that the output is
  // cut and the run ends.
  template <typename Put>
  bool hand_on(const std::string& path, Worst& worst, Put put) {
    const std::size_t mark = out_.text().size(), handed = out_.handed();
    const std::string error = failure_of(put);
    if (error.empty()) {
      out_.spill();
      return true;
    }
    complain(kTool, path, error);
    worst.failed = true;
    if (out_.handed() != handed) {
      cut_ = true;
      return false;
    }
    out_.text().resize(mark);
    failed(path, error);
    return false;
  }

  const Request& request_;
  const Charset& charset_;
  OutputFile file_;
  TextOut out_;
  bool cut_ = false;
};

// JSON Lines, CSV, --format or --list: each record, and each file that
// fails, handed to the writer of the format, whose end comes after the
// last file.
class WriterMode : public OneOutput {
 public:
  explicit WriterMode(const Request& request) : OneOutput(request), writer_(writer_for(request)) {
    writer_->begin(out_);
  }
  bool record(const std::string& path, const Read& read, Worst& worst) override {
    return hand_on(path, worst, [&] { writer_->record(out_, read.record, read.note); });
  }
  void failed(const std::string& path, const std::string& why) override {
    writer_->failed(out_, path, why);
    out_.spill();
  }

 protected:
  void put_end() override { writer_->end(out_); }

 private:
  // The writer of the format `request` asks for, texts through its table.
  static std::unique_ptr<Writer> writer_for(const Request& request) {
    const Charset& charset = request.table();
    if (request.json) {
      return std::make_unique<JsonWriter>(charset,
                                          request.fields_given ? &request.fields : nullptr);
    }
    if (request.csv) {
      return std::make_unique<CsvWriter>(
          charset, request.fields_given ? request.fields : default_csv_fields(),
          request.csv_exact ? CsvForm::kExact : CsvForm::kSpreadsheet);
    }
    if (request.has_format) return std::make_unique<TemplateWriter>(request.format, charset);
    return std::make_unique<ListingWriter>(charset);
  }

  std::unique_ptr<Writer> writer_;
};

// The name of the .nfo of `path` by `name_template`; `piece` is the first
// piece's control-file name, or nullptr while the file is not read.
// `folder` is what %d stands for: the path up to its last slash.
std::string nfo_name(const std::string& name_template, const std::string& path,
                     const std::string* piece, std::string& folder) {
  const std::size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = path.substr(folder.size());
  if (ends_with(name, ".crid")) name.resize(name.size() - 5);
  std::string out;
  for (std::size_t at = 0; at < name_template.size(); ++at) {
    if (name_template[at] != '%') {
      out += name_template[at];
      continue;
    }
    switch (name_template[++at]) {
      case 'd':
        out += folder;
        break;
      case 'f':
        out += name;
        break;
      case 'p':
        out += piece != nullptr ? *piece : "";
        break;
      default:
        out += name_template[at];
    }
  }
  return out;
}

// What stands at an .nfo's place.
struct Place {
  enum Kind { kFree, kLink, kOurs, kTheirs } kind = kFree;
  std::string stamp;    // Of a document of ours.
  struct stat found {}; // What stands there, unless it is free.
};

// Looks at the place `at` stands at without following a link there or
// opening anything but a regular file. Returns the empty text, or why that
// file fails: what stands there is not a regular file or a link, or
// belongs to another user in a folder others may write to, or cannot be
// read.
std::string look_at(const Walk& at, Place& place) {
  int seen;
  if (const int error = at.look(place.found, seen)) {
    if (error != ENOENT) return std::strerror(error);
    place.kind = Place::kFree;
    return "";
  }
  ::close(seen);
  if (!at.folder().trusts(place.found.st_uid)) return std::strerror(EACCES);
  if (S_ISLNK(place.found.st_mode)) {
    place.kind = Place::kLink;
    return "";
  }
  if (!S_ISREG(place.found.st_mode)) return "not a regular file";
  const int fd = ::openat(at.folder().fd(), at.name().c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat opened;
  std::string why;
  if (::fstat(fd, &opened) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(opened.st_mode) || opened.st_ino != place.found.st_ino ||
             opened.st_dev != place.found.st_dev) {
    why = "not a regular file";
  } else if (!nfo_stamp_of(fd, place.stamp)) {
    why = std::strerror(errno);
  } else {
    place.kind = place.stamp.empty() ? Place::kTheirs : Place::kOurs;
  }
  ::close(fd);
  return why;
}

// --nfo --beside: each CRID_FILE's .nfo beside it. A document that is up to
// date (its stamp matches the crid file as it is now, the kind, the table
// and the zone), that another crid file's stamp names, or that this tool
// did not write is left alone without --force, and then the crid file is
// not read unless the name needs its first piece. Only regular files are
// read, and nothing at an .nfo's place is followed or written into: the
// new document takes its place, in the folder held since the walk.
class BesideMode : public Mode {
 public:
  explicit BesideMode(const Request& request)
      : request_(request), charset_(request.table()) {
    for (std::size_t at = 0; at + 1 < request.name_template.size(); ++at) {
      if (request.name_template[at] == '%') {
        by_piece_ = by_piece_ || request.name_template[++at] == 'p';
      }
    }
  }
  bool regular_only() const override { return true; }

  bool wanted(const std::string& path, const Folder& beside, const std::string& name,
              const struct stat& found, Worst& worst) override {
    beside_.borrow(beside);
    name_ = name;
    if (by_piece_) return true;
    if (!find_place(path, nullptr, worst)) return false;
    return !left_alone(source(found), worst);
  }

  bool record(const std::string& path, const Read& read, Worst& worst) override {
    NfoSource now = source(read.opened);
    now.settled = nfo_settled(read.opened, read.after, read.before);
    now.incomplete = !read.note.complete();
    if (by_piece_) {
      const CridRecord& r = read.record;
      const std::string piece =
          r.number_of_recorded_pieces > 0 ? r.pieces[0].recording_control_file : "";
      if (piece.empty() || piece == "." || piece == ".." || piece.find('/') != std::string::npos) {
        fail(path, "the first piece's control-file name '" + piece + "' cannot name a file", worst);
        return false;
      }
      if (!find_place(path, &piece, worst)) return false;
      if (left_alone(source(read.opened), worst)) return false;
    }
    if ((place_.kind == Place::kOurs || place_.kind == Place::kTheirs) &&
        place_.found.st_dev == read.opened.st_dev &&
        place_.found.st_ino == read.opened.st_ino) {
      return fail(nfo_, "is the crid file itself; nothing written", worst);
    }
    // The document is no more readable than the crid file it tells of.
    std::unique_ptr<OutputFile> file(new OutputFile);
    bool done = false;
    std::string why = failure_of([&] {
      // Its read bits, and none to write it but its owner's.
      if (!file->open_place(at_, read.opened.st_mode & 0644, read.opened.st_gid)) return;
      TextOut out(*file);
      NfoWriter(request_.kind, charset_, nfo_stamp(now, request_.kind, charset_))
          .record(out, read.record, read.note);
      done = out.flush();
    });
    if (why.empty() && !done) why = file->why();
    if (!why.empty()) return fail(nfo_, why, worst);
    // In place with the batch, and said then.
    batch_.add(std::move(file), nfo_);
    waiting_incomplete_.push_back(now.incomplete);
    if (batch_.full()) before_saying(worst);
    return true;
  }

  void failed(const std::string&, const std::string&) override { ++failed_; }

  void before_saying(Worst& worst) override {
    if (batch_.empty()) return;
    std::size_t k = 0;
    batch_.commit([&](const std::string& shown, const std::string& why) {
      const bool incomplete = waiting_incomplete_[k++];
      if (!why.empty()) {
        complain(kTool, shown, why);
        worst.failed = true;
        ++failed_;
        return;
      }
      say(shown, incomplete ? "written from an incomplete read" : "written");
      ++written_;
      if (incomplete) ++incomplete_;
    });
    waiting_incomplete_.clear();
  }

  bool finish(Worst& worst) override {
    before_saying(worst);
    if (request_.verbose) {
      write_all(STDERR_FILENO, std::string(kTool) + ": " + std::to_string(written_) +
                                   " written, " + std::to_string(up_to_date_) + " up to date, " +
                                   std::to_string(kept_) + " kept, " + std::to_string(failed_) +
                                   " failed, " + std::to_string(incomplete_) + " incomplete\n");
    }
    return true;
  }

 private:
  // Says why a file fails; false, so that it is passed over.
  bool fail(const std::string& subject, const std::string& why, Worst& worst) {
    before_saying(worst);
    complain(kTool, subject, why);
    worst.failed = true;
    ++failed_;
    return false;
  }
  void say(const std::string& subject, const char* what) {
    if (request_.verbose) complain(kTool, subject, what);
  }
  // Says `what` of a document found as it is, after what is yet to be said.
  void say_found(const std::string& subject, const char* what, Worst& worst) {
    if (!request_.verbose) return;
    before_saying(worst);
    say(subject, what);
  }
  NfoSource source(const struct stat& state) const {
    NfoSource s;
    s.name = name_;
    s.state = state;
    return s;
  }
  // Finds the document of `path` and looks at what stands there; false
  // after saying why it fails. A name the template puts beside the crid
  // file is taken in the folder held since its walk; any other is walked.
  bool find_place(const std::string& path, const std::string* piece, Worst& worst) {
    std::string folder;
    nfo_ = nfo_name(request_.name_template, path, piece, folder);
    const std::string rest = nfo_.substr(std::min(folder.size(), nfo_.size()));
    if (nfo_.compare(0, folder.size(), folder) == 0 && !rest.empty() &&
        rest.find('/') == std::string::npos) {
      Folder here;
      here.borrow(beside_);
      at_.at(std::move(here), rest);
    } else if (const int error = at_.to_last(nfo_)) {
      return fail(nfo_, std::strerror(error), worst);
    }
    place_ = Place();
    const std::string why = look_at(at_, place_);
    if (!why.empty()) return fail(nfo_, why, worst);
    // One document for one crid file of a run.
    const struct stat& held = at_.folder().status();
    if (!named_.insert({held.st_dev, held.st_ino, at_.name()}).second) {
      return fail(nfo_, "another crid file of this run names it; nothing written", worst);
    }
    return true;
  }
  // Whether what stands at the place is left as it is, for the crid file
  // as `now` has it.
  bool left_alone(const NfoSource& now, Worst& worst) {
    if (request_.force) return false;
    if (place_.kind == Place::kTheirs) {
      say_found(nfo_, "not ours, kept", worst);
      ++kept_;
      return true;
    }
    if (place_.kind != Place::kOurs) return false;
    bool incomplete = false;
    switch (nfo_match(place_.stamp, now, request_.kind, charset_, incomplete)) {
      case NfoMatch::kUpToDate:
        say_found(nfo_, incomplete ? "up to date, from an incomplete read" : "up to date", worst);
        ++up_to_date_;
        if (incomplete) ++incomplete_;
        return true;
      case NfoMatch::kOtherRecording:
        say_found(nfo_, "another recording's, kept", worst);
        ++kept_;
        return true;
      case NfoMatch::kOutOfDate:
        break;
    }
    return false;
  }

  const Request& request_;
  const Charset& charset_;
  bool by_piece_ = false;  // Whether the name holds %p.
  Folder beside_;          // The folder the crid file's name stands in.
  std::string name_;       // Its name there.
  std::string nfo_;        // The document's path, as shown.
  Walk at_;                // Its place.
  Place place_;
  Batch batch_;                          // Documents written, not yet in place,
  std::vector<bool> waiting_incomplete_;  // and whether each is of an incomplete read.
  std::set<std::tuple<dev_t, ino_t, std::string>> named_;  // This run's documents.
  std::size_t written_ = 0, up_to_date_ = 0, kept_ = 0, failed_ = 0, incomplete_ = 0;
};

}  // namespace

int export_many(const Request& request) {
  if (request.beside) {
    BesideMode mode(request);
    return Loop(request, mode).run();
  }
  std::unique_ptr<OneOutput> mode(new WriterMode(request));
  if (!mode->open()) return kExitFailure;
  return Loop(request, *mode).run();
}
