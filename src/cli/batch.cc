#include "cli/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/tool.h"
#include "present/charset.h"
#include "present/csv.h"
#include "present/listing.h"
#include "present/nfo.h"
#include "present/output.h"
#include "present/terminal.h"
#include "record/crid_file.h"
#include "record/crid_record.h"
#include "record/file_rules.h"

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
  complain(kTool, request.output_path, std::strerror(errno));
  return false;
}

namespace {

// A file read by the loop: the record, the reader's note, the file as
// fstat saw it once open, and the clock just before it was opened.
struct Read {
  CridRecord record;
  ReadNote note;
  struct stat opened {};
  struct timespec before {};
};

// What a many-file mode does with each recording.
class Mode {
 public:
  virtual ~Mode() = default;
  // Before `path` is read: false to pass it over, counted as the mode
  // sees fit (an up-to-date document needs no read).
  virtual bool wanted(const std::string& /*path*/, Worst& /*worst*/) { return true; }
  // Whether only a regular file is read.
  virtual bool regular_only() const { return false; }
  // Hands the record on. Returns false where what it wrote failed (said,
  // and noted in `worst`); then no incomplete warning follows.
  virtual bool record(const std::string& path, const Read& read, Worst& worst) = 0;
  // A file that could not be found or read; its line on stderr is said.
  virtual void failed(const std::string& /*path*/, const std::string& /*why*/) {}
  // Whether the run ends here: its output cannot be written.
  virtual bool stopped() const { return false; }
  // After the last file. Returns false where the output failed (said).
  virtual bool finish(Worst& /*worst*/) { return true; }
};

// The loop itself.
int run(const Request& request, Mode& mode) {
  Worst worst;
  for (const std::string& path : request.paths) {
    const bool standard_input = path == "-";
    if (!standard_input) {
      if (const int existence = existence_error(path)) {
        complain(kTool, path, std::strerror(existence));
        (is_missing(existence) ? worst.missing : worst.failed) = true;
        mode.failed(path, std::strerror(existence));
        if (mode.stopped()) break;
        continue;
      }
    }
    if (!mode.wanted(path, worst)) continue;
    Read read;
    ::clock_gettime(CLOCK_REALTIME, &read.before);
    const std::string error = failure_of([&] {
      std::unique_ptr<CridFile> file(standard_input
                                         ? new CridFile(CridFile::StandardInput())
                                         : new CridFile(path, mode.regular_only()));
      read.opened = file->status();
      read.note = read.record.read_crid_file(*file, path);
    });
    if (!error.empty()) {
      complain(kTool, path, error);
      worst.failed = true;
      mode.failed(path, error);
      if (mode.stopped()) break;
      continue;
    }
    if (mode.record(path, read, worst) && !read.note.complete()) {
      complain(kTool, path, "incomplete: " + read.note.message());
      worst.incomplete = true;
    }
    if (mode.stopped()) break;
  }
  if (!mode.finish(worst)) worst.failed = true;
  return worst.status();
}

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
    if (names_terminal(request_.output_path)) out_.for_terminal(utf8_locale());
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

// JSON Lines: a line a recording, a line of its error for a file that fails.
class JsonMode : public OneOutput {
 public:
  using OneOutput::OneOutput;
  bool record(const std::string& path, const Read& read, Worst& worst) override {
    return hand_on(path, worst, [&] {
      read.record.put_json(out_, read.note, charset_,
                           request_.fields_given ? &request_.fields : nullptr);
      out_.text() += '\n';
    });
  }
  void failed(const std::string& path, const std::string& why) override {
    out_.text() += CridRecord::json_error(path, why, charset_);
    out_.text() += '\n';
    out_.spill();
  }
};

// CSV: the header row, a row a recording, a row of its error.
class CsvMode : public OneOutput {
 public:
  explicit CsvMode(const Request& request)
      : OneOutput(request),
        fields_(request.fields_given ? request.fields : default_csv_fields()),
        form_(request.csv_exact ? CsvForm::kExact : CsvForm::kSpreadsheet) {
    put_csv_header(out_, fields_, form_);
  }
  bool record(const std::string& path, const Read& read, Worst& worst) override {
    return hand_on(path, worst,
                   [&] { put_csv_row(out_, fields_, form_, read.record, read.note, charset_); });
  }
  void failed(const std::string& path, const std::string& why) override {
    put_csv_error(out_, fields_, form_, path, why, charset_);
    out_.spill();
  }

 private:
  std::vector<const Field*> fields_;
  CsvForm form_;
};

// --format: the template filled in for each recording.
class FormatMode : public OneOutput {
 public:
  using OneOutput::OneOutput;
  bool record(const std::string& path, const Read& read, Worst& worst) override {
    return hand_on(path, worst,
                   [&] { request_.format.put(out_, read.record, read.note, charset_); });
  }
};

// --list: the lines, sorted, once all are read.
class ListMode : public OneOutput {
 public:
  using OneOutput::OneOutput;
  bool record(const std::string& path, const Read& read, Worst& worst) override {
    const std::string error =
        failure_of([&] { listing_.add(read.record, read.note, charset_); });
    if (error.empty()) return true;
    complain(kTool, path, error);
    worst.failed = true;
    return false;
  }

 protected:
  void put_end() override { listing_.put(out_); }

 private:
  Listing listing_;
};

// The name of the .nfo of `path` by `name_template`; `piece` is the first
// piece's control-file name, or nullptr while the file is not read.
std::string nfo_name(const std::string& name_template, const std::string& path,
                     const std::string* piece) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = path.substr(folder.size());
  if (ends_with(name, ".crid")) name.resize(name.size() - 5);
  std::string out;
  for (std::size_t at = 0; at < name_template.size(); ++at) {
    if (name_template[at] != '%' || at + 1 == name_template.size()) {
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
  std::string stamp;  // Of a document of ours, if it has one.
};

// Looks at the place `nfo` without following a link there or opening
// anything but a regular file. Returns the empty text, or why that file
// fails: what stands there is not a regular file or a link, or belongs to
// another user in a shared sticky folder, or cannot be read.
std::string look_at(const std::string& nfo, Place& place) {
  struct stat st;
  if (::lstat(nfo.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      place.kind = Place::kFree;
      return "";
    }
    return std::strerror(errno);
  }
  bool shared;
  if (!trusted_in_folder(nfo, st.st_uid, shared)) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) {
    place.kind = Place::kLink;
    return "";
  }
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const int fd = ::open(nfo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat opened;
  std::string why;
  NfoOrigin origin;
  if (::fstat(fd, &opened) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino ||
             opened.st_dev != st.st_dev) {
    why = "not a regular file";
  } else if (!nfo_origin(fd, origin, place.stamp)) {
    why = std::strerror(errno);
  } else {
    place.kind = origin == NfoOrigin::kOurs ? Place::kOurs : Place::kTheirs;
  }
  ::close(fd);
  return why;
}

// Whether two stats are of the same file in the same state.
bool same_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A file's times tell later changes apart only once the clock has moved a
// tick past them: a change within the same tick leaves them as they are.
// No file system's tick is longer than this, in nanoseconds.
constexpr std::int64_t kTimeTick = 20 * 1000 * 1000;

// Whether `changed` (a file's change time) lies a tick before `now`.
bool settled_before(const struct timespec& changed, const struct timespec& now) {
  const std::int64_t c = static_cast<std::int64_t>(changed.tv_sec) * 1000000000 + changed.tv_nsec;
  const std::int64_t n = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return c < n - kTimeTick;
}


// --nfo --beside: each CRID_FILE's .nfo beside it. A document that is up to
// date (its stamp matches the crid file as it is now, the kind and the
// table) or that this tool did not write is left alone without --force,
// and then the crid file is not read unless the name needs its first
// piece. Only regular files are read, and nothing at an .nfo's place is
// followed or written into: the new document takes its place.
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

  bool wanted(const std::string& path, Worst& worst) override {
    if (const int links = check_links(path)) return fail(path, std::strerror(links), worst);
    if (::stat(path.c_str(), &crid_) != 0) return fail(path, std::strerror(errno), worst);
    if (!S_ISREG(crid_.st_mode)) return fail(path, "not a regular file", worst);
    if (by_piece_) return true;
    nfo_ = nfo_name(request_.name_template, path, nullptr);
    const std::string why = look_at(nfo_, place_);
    if (!why.empty()) return fail(nfo_, why, worst);
    return !left_alone(crid_);
  }

  bool record(const std::string& path, const Read& read, Worst& worst) override {
    struct stat after;
    const bool settled = ::stat(path.c_str(), &after) == 0 && same_state(read.opened, after) &&
                         settled_before(read.opened.st_ctim, read.before);
    if (by_piece_) {
      const CridRecord& r = read.record;
      const std::string piece =
          r.number_of_recorded_pieces > 0 ? r.pieces[0].recording_control_file : "";
      if (piece.empty() || piece == "." || piece == ".." || piece.find('/') != std::string::npos) {
        fail(path, "the first piece's control-file name '" + piece + "' cannot name a file", worst);
        return false;
      }
      nfo_ = nfo_name(request_.name_template, path, &piece);
      const std::string why = look_at(nfo_, place_);
      if (!why.empty()) return fail(nfo_, why, worst);
      if (left_alone(read.opened)) return false;
    }
    if (same_file(nfo_, path)) return fail(nfo_, "is the crid file itself; nothing written", worst);
    // The document is no more readable than the crid file it tells of.
    OutputFile file;
    bool done = false;
    std::string why = failure_of([&] {
      if (!file.open_place(nfo_, read.opened.st_mode & 0666)) return;
      TextOut out(file);
      read.record.put_nfo(out, request_.kind, charset_, read.note,
                          nfo_stamp(read.opened, request_.kind, charset_, settled));
      done = out.flush() && file.finish();
    });
    if (why.empty() && !done) why = std::strerror(errno);
    if (!why.empty()) return fail(nfo_, why, worst);
    say(nfo_, "written");
    ++written_;
    return true;
  }

  void failed(const std::string&, const std::string&) override { ++failed_; }

  bool finish(Worst&) override {
    if (request_.verbose) {
      write_all(STDERR_FILENO, std::string(kTool) + ": " + std::to_string(written_) +
                                   " written, " + std::to_string(up_to_date_) + " up to date, " +
                                   std::to_string(kept_) + " kept, " + std::to_string(failed_) +
                                   " failed\n");
    }
    return true;
  }

 private:
  // Says why a file fails; false, so that it is passed over.
  bool fail(const std::string& subject, const std::string& why, Worst& worst) {
    complain(kTool, subject, why);
    worst.failed = true;
    ++failed_;
    return false;
  }
  void say(const std::string& subject, const char* what) {
    if (request_.verbose) complain(kTool, subject, what);
  }
  // Whether what stands at the place is left as it is, for the crid file
  // as `now` has it.
  bool left_alone(const struct stat& now) {
    if (request_.force) return false;
    if (place_.kind == Place::kOurs && place_.stamp == nfo_stamp(now, request_.kind, charset_)) {
      say(nfo_, "up to date");
      ++up_to_date_;
      return true;
    }
    if (place_.kind == Place::kTheirs) {
      say(nfo_, "not ours, kept");
      ++kept_;
      return true;
    }
    return false;
  }

  const Request& request_;
  const Charset& charset_;
  bool by_piece_ = false;  // Whether the name holds %p.
  struct stat crid_ {};    // The crid file now, before it is read.
  std::string nfo_;
  Place place_;
  std::size_t written_ = 0, up_to_date_ = 0, kept_ = 0, failed_ = 0;
};

}  // namespace

int export_many(const Request& request) {
  if (request.beside) {
    BesideMode mode(request);
    return run(request, mode);
  }
  std::unique_ptr<OneOutput> mode;
  if (request.json) {
    mode.reset(new JsonMode(request));
  } else if (request.csv) {
    mode.reset(new CsvMode(request));
  } else if (request.has_format) {
    mode.reset(new FormatMode(request));
  } else {
    mode.reset(new ListMode(request));
  }
  if (!mode->open()) return kExitFailure;
  return run(request, *mode);
}
