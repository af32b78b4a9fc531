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
#include <string>

#include "cli/exit_status.h"
#include "cli/loop.h"
#include "cli/options.h"
#include "cli/tool.h"
#include "present/charset.h"
#include "present/german.h"
#include "present/terminal.h"
#include "record/crid_record.h"
#include "record/failure.h"
#include "record/output_file.h"

namespace {

constexpr char kReportTool[] = "crid-report";
constexpr char kUsage[] = "usage: crid-report CRID_FILE\n";

// The report of the one CRID_FILE, a path even where it is -: on a UTF-8
// terminal its guide texts decoded. Where nothing exists under the path,
// the German not-found line takes the report's place on stdout.
class ReportMode : public OneFileMode {
 public:
  explicit ReportMode(const Request& request) : OneFileMode(request, OneText::kReport, kReportTool) {}
  bool reads_standard_input() const override { return false; }
  void say_failed(const char* tool, const std::string& path, const Failure& failure) override {
    if (!failure.missing()) return OneFileMode::say_failed(tool, path, failure);
    const std::string line = german::kNotFoundBefore + path + german::kNotFoundAfter;
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    if (!write_all(STDOUT_FILENO, terminal ? terminal_text(line, utf8_locale()) : line)) {
      complain_about(tool, "standard output", std::strerror(errno));
    }
  }

 protected:
  void render(const Read& read, TextOut& out) override {
    read.record.put_report(out, utf8_terminal() ? &default_charset() : nullptr);
  }
};

}  // namespace

int crid_report(int argc, char** argv) {
  if (argc < 2) {
    write_all(STDERR_FILENO, kUsage);
    return kExitUsage;
  }
  Request request;
  request.paths = {argv[1]};
  ReportMode mode(request);
  const int status = run_loop(request, mode, kReportTool);
  // An incomplete read is warned of, and its report is no failure.
  return status == kExitIncomplete ? kExitDone : status;
}
