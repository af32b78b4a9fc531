#include "cli/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli/exit_status.h"
#include "cli/loop.h"
#include "cli/tool.h"
#include "present/charset.h"
#include "present/csv.h"
#include "present/json.h"
#include "present/listing.h"
#include "present/nfo.h"
#include "present/nfo_place.h"
#include "present/template.h"
#include "present/terminal.h"
#include "present/text_out.h"
#include "record/crid_record.h"
#include "record/document_batch.h"
#include "record/failure.h"
#include "record/output_file.h"
#include "record/path_walk.h"

namespace {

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
  // Its output cannot be written, was cut, or is given up.
  bool stopped() const override { return cut_ || given_up_ || out_.failed(); }
  bool finish(Worst&) override {
    if (given_up_ || cut_) return false;
    // The end is made as a record is (a listing's rows, sorted, all of
    // them): memory that runs out there is said, and nothing put in place.
    if (const Failure failure = attempt([&] { put_end(); })) {
      complain_about_output(request_, failure.reason());
      return false;
    }
    if (out_.flush() && file_.finish()) return true;
    complain_about_output(request_, std::strerror(errno));
    return false;
  }

 protected:
  // Whatever comes after the last record.
  virtual void put_end() {}
  // Makes a text by `put`, and says how it failed, if it did: a text that
  // fails as it is made (memory) is taken back while none of it has gone
  // out; after that the output is cut and the run ends.
  template <typename Put>
  Failure made(Put put) {
    const std::size_t mark = out_.text().size(), handed = out_.handed();
    const Failure failure = attempt(put);
    if (failure && out_.handed() != handed) {
      cut_ = true;
    } else if (failure) {
      out_.text().resize(mark);
    }
    return failure;
  }
  // Hands the record on by `put`; one that fails is said, and stands as
  // an error record where the output was not cut.
  template <typename Put>
  bool hand_on(const std::string& path, Worst& worst, Put put) {
    const Failure failure = made(put);
    if (!failure) {
      out_.spill();
      return true;
    }
    complain(kTool, path, failure.reason());
    worst.failed = true;
    if (!cut_) failed(path, failure.reason());
    return false;
  }

  // -o names a crid file of the run, found in a folder: nothing is
  // written, the earlier file stays, and the run ends.
  bool given_up(Worst& worst) {
    complain(kTool, request_.output_path, "is the crid file itself; nothing written");
    worst.failed = true;
    given_up_ = true;
    return false;
  }

  const Request& request_;
  const Charset& charset_;
  OutputFile file_;
  TextOut out_;
  bool cut_ = false;
  bool given_up_ = false;
};

// JSON Lines, CSV, --format or --list: each record, and each file that
// fails, handed to the writer of the format, whose end comes after the
// last file.
class WriterMode : public OneOutput {
 public:
  explicit WriterMode(const Request& request) : OneOutput(request), writer_(writer_for(request)) {
    writer_->begin(out_);
  }
  // A crid file that is the output ends the run before it is read, even
  // where it could not be read.
  bool may_read(const struct stat& file, Worst& worst) override {
    return !file_.replaces(file) || given_up(worst);
  }
  bool record(const std::string& path, const Read& read, Worst& worst) override {
    return hand_on(path, worst, [&] { writer_->record(out_, read.record, read.note); });
  }
  void failed(const std::string& path, const std::string& why) override {
    // An error record that cannot be made is taken back as a record is.
    if (const Failure failure = made([&] { writer_->failed(out_, path, why); })) {
      complain(kTool, path, failure.reason());
      return;
    }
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
      : request_(request),
        charset_(request.table()),
        by_piece_(nfo_names_piece(request.name_template)) {}
  bool regular_only() const override { return true; }
  bool stamps() const override { return true; }

  bool wanted(const std::string& path, const Folder& beside, const std::string& name,
              const struct stat& found, Worst& worst) override {
    beside_.borrow(beside);
    name_ = name;
    if (by_piece_) return true;
    if (!find_place(path, nullptr, worst)) return false;
    return !kept_as_is(found_as(found), worst);
  }

  bool record(const std::string& path, const Read& read, Worst& worst) override {
    if (by_piece_) {
      const CridRecord& r = read.record;
      const std::string piece =
          r.number_of_recorded_pieces > 0 ? r.pieces[0].recording_control_file : "";
      if (piece.empty() || piece == "." || piece == ".." || piece.find('/') != std::string::npos) {
        return fail(path, Failure("the first piece's control-file name '" + piece +
                                  "' cannot name a file"), worst);
      }
      if (!find_place(path, &piece, worst)) return false;
      if (kept_as_is(found_as(read.opened), worst)) return false;
    }
    if (place_.holds(read.opened)) {
      return fail(nfo_, Failure("is the crid file itself; nothing written"), worst);
    }
    const NfoSource now =
        nfo_source(name_, read.opened, read.after, read.before, !read.note.complete());
    // The document is no more readable than the crid file it tells of.
    std::unique_ptr<OutputFile> file(new OutputFile);
    bool done = false;
    Failure failure = attempt([&] {
      // Its read bits, and none to write it but its owner's.
      if (!file->open_place(at_, read.opened.st_mode & 0644, read.opened.st_gid)) return;
      TextOut out(*file);
      NfoWriter(request_.kind, charset_, nfo_stamp(now, request_.kind, charset_))
          .record(out, read.record, read.note);
      done = out.flush();
    });
    // A document not written whole is never put in place: the file says
    // why (a failed open or write sets its failure).
    if (!failure && !done) failure = file->failure() ? file->failure() : Failure(EIO);
    if (failure) return fail(nfo_, failure, worst);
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
  bool fail(const std::string& subject, const Failure& failure, Worst& worst) {
    before_saying(worst);
    complain(kTool, subject, failure.reason());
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
  // The crid file as `state` has it, before it is read.
  NfoSource found_as(const struct stat& state) const {
    NfoSource s;
    s.name = name_;
    s.state = state;
    return s;
  }
  // Finds the document of `path` and looks at what stands there; false
  // after saying why it fails.
  bool find_place(const std::string& path, const std::string* piece, Worst& worst) {
    std::string folder;
    nfo_ = nfo_name(request_.name_template, path, piece, folder);
    if (const Failure failure = walk_to_nfo(nfo_, folder, beside_, at_)) {
      return fail(nfo_, failure, worst);
    }
    place_ = NfoPlace();
    if (const Failure failure = look_at(at_, place_)) return fail(nfo_, failure, worst);
    // One document for one crid file of a run.
    const struct stat& held = at_.folder().status();
    if (!named_.insert({held.st_dev, held.st_ino, at_.name()}).second) {
      return fail(nfo_, Failure("another crid file of this run names it; nothing written"),
                  worst);
    }
    return true;
  }
  // Whether what stands at the place is left as it is (left_alone), for
  // the crid file as `now` has it; said and counted.
  bool kept_as_is(const NfoSource& now, Worst& worst) {
    bool incomplete = false;
    switch (left_alone(place_, now, request_.kind, charset_, request_.force, incomplete)) {
      case NfoLeft::kNotOurs:
        say_found(nfo_, "not ours, kept", worst);
        ++kept_;
        return true;
      case NfoLeft::kUpToDate:
        say_found(nfo_, incomplete ? "up to date, from an incomplete read" : "up to date", worst);
        ++up_to_date_;
        if (incomplete) ++incomplete_;
        return true;
      case NfoLeft::kOtherRecording:
        say_found(nfo_, "another recording's, kept", worst);
        ++kept_;
        return true;
      case NfoLeft::kNo:
        break;
    }
    return false;
  }

  const Request& request_;
  const Charset& charset_;
  bool by_piece_;          // Whether the name holds %p.
  Folder beside_;          // The folder the crid file's name stands in.
  std::string name_;       // Its name there.
  std::string nfo_;        // The document's path, as shown.
  Walk at_;                // Its place.
  NfoPlace place_;
  Batch batch_;                          // Documents written, not yet in place,
  std::vector<bool> waiting_incomplete_;  // and whether each is of an incomplete read.
  std::set<std::tuple<dev_t, ino_t, std::string>> named_;  // This run's documents.
  std::size_t written_ = 0, up_to_date_ = 0, kept_ = 0, failed_ = 0, incomplete_ = 0;
};

}  // namespace

int export_many(const Request& request) {
  if (request.beside) {
    BesideMode mode(request);
    return run_loop(request, mode);
  }
  std::unique_ptr<OneOutput> mode(new WriterMode(request));
  if (!mode->open()) return kExitFailure;
  return run_loop(request, *mode);
}
