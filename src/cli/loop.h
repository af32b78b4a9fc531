// The one loop of every command: each CRID_FILE found, read and handed to
// a mode, each failure and incomplete read said on stderr, the worst
// outcome kept as the exit status.
#ifndef CRID_CLI_LOOP_H_
#define CRID_CLI_LOOP_H_

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "cli/options.h"
#include "record/crid_record.h"
#include "record/failure.h"

class Folder;
class OutputFile;
class TextOut;

// The worst outcome of many files, as one exit status: a failure, then a
// file not found, then an incomplete read.
struct Worst {
  bool failed = false, missing = false, incomplete = false;
  int status() const;
};

// A file read by the loop: the record, the reader's note, the file as
// fstat saw it once open and again once read (Mode::stamps), and the clock
// just before it was opened.
struct Read {
  explicit Read(CridRecord& into) : record(into) {}
  CridRecord& record;
  ReadNote note;
  struct stat opened {};
  struct stat after {};
  struct timespec before {};
};

// What a command does with each recording.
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
  // Before a crid file is read: as the walk found it in a folder, and as it
  // is once open. False where the run ends there (said, and noted in
  // `worst`).
  virtual bool may_read(const struct stat& /*found*/, Worst& /*worst*/) { return true; }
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

  // Whether the run reads its first CRID_FILE alone, by its path as it is:
  // a folder there is no list but a failure, and the record is the run's
  // (record_of_the_run).
  virtual bool one_file() const { return false; }
  // Whether - is standard input, not a file of that name.
  virtual bool reads_standard_input() const { return true; }
  // Whether the file's state once read is taken too (Read::after), for the
  // stamp of a document.
  virtual bool stamps() const { return false; }
  // Says that `path` failed by `failure`: "TOOL: PATH: reason" on stderr.
  virtual void say_failed(const char* tool, const std::string& path, const Failure& failure);
};

// Runs `mode` over the request's CRID_FILEs in the order given, a folder's
// crid files in byte order of their names (with --recursive its
// subfolders' too), as `tool` says on stderr. Returns the worst status.
int run_loop(const Request& request, Mode& mode, const char* tool = kTool);

// Opens the output of one run (by -o: the file, else standard output);
// false after saying why.
bool open_output(const Request& request, OutputFile& file, const char* tool = kTool);

// Says why the output of one run failed.
void complain_about_output(const Request& request, const std::string& why,
                           const char* tool = kTool);

// What a mode of one file writes, by how standard output takes it.
enum class OneText {
  kReport,    // Made safe on a terminal.
  kScript,    // Printable ASCII alone, shown as it is.
  kDocument,  // Made safe on a terminal; nothing added.
};

// A mode of one file: its record rendered by render() into the output,
// opened only once the file is read, on a terminal made safe unless it is
// printable ASCII alone. The report and the script end on standard output
// in one more line feed, as the box's scripts read them.
class OneFileMode : public Mode {
 public:
  OneFileMode(const Request& request, OneText text, const char* tool = kTool)
      : request_(request), text_(text), tool_(tool) {}
  bool one_file() const override { return true; }
  bool stamps() const override { return text_ == OneText::kDocument; }
  bool record(const std::string& path, const Read& read, Worst& worst) override;

 protected:
  // Renders the record of `read` into `out`.
  virtual void render(const Read& read, TextOut& out) = 0;
  // Whether the output is a terminal that shows UTF-8, once open.
  bool utf8_terminal() const { return utf8_terminal_; }

  const Request& request_;

 private:
  OneText text_;
  const char* tool_;
  bool utf8_terminal_ = false;
};

#endif  // CRID_CLI_LOOP_H_
