// crid-report CRID_FILE: the German report of one recording on stdout.
//
// Only the first argument is looked at, and it is always a path. Standard
// output carries the report or the not-found line and nothing else;
// everything else goes to standard error. Where standard output is not a
// terminal its bytes are the box's, exactly; on a terminal no control code
// of a text or name reaches it, and under a UTF-8 locale the programme
// guide's texts are shown decoded.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/exit_status.h"
#include "cli/tool.h"
#include "present/charset.h"
#include "present/german.h"
#include "present/terminal.h"
#include "present/text_out.h"
#include "record/crid_file.h"
#include "record/crid_record.h"
#include "record/output_file.h"

namespace {

constexpr char kTool[] = "crid-report";
constexpr char kUsage[] = "usage: crid-report CRID_FILE\n";

}  // namespace

int crid_report(int argc, char** argv) {
  CridRecord& record = record_of_the_run();
  if (argc < 2) {
    write_all(STDERR_FILENO, kUsage);
    return kExitUsage;
  }
  const std::string path = argv[1];
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  const bool utf8 = terminal && utf8_locale();
  ReadNote note;
  int write_error = 0;
  bool missing = false;
  const std::string failure = failure_of([&] {
    try {
      note = record.read_crid_file(path);
    } catch (const CridFileError& e) {
      missing = e.missing();
      throw;
    }
    if (!terminal) {
      if (!record.write_report("")) write_error = errno;
      return;
    }
    if (utf8) decode_guide_texts(record, default_charset());
    const bool written = deliver_with("", [&](TextOut& out) {
      out.for_terminal(utf8);
      record.put_report(out);
    });
    if (!written) write_error = errno;
  });
  if (missing) {
    const std::string line = german::kNotFoundBefore + path + german::kNotFoundAfter;
    if (!write_all(STDOUT_FILENO, terminal ? terminal_text(line, utf8) : line)) {
      complain_about(kTool, "standard output", std::strerror(errno));
    }
    return kExitNotFound;
  }
  if (!failure.empty()) {
    complain(kTool, path, failure);
    return kExitFailure;
  }
  if (write_error != 0) {
    complain_about(kTool, "standard output", std::strerror(write_error));
    return kExitFailure;
  }
  if (!note.complete()) complain(kTool, path, "incomplete: " + note.message());
  return kExitDone;
}
