// crid-report CRID_FILE: the German report of one recording on stdout.
//
// Only the first argument is looked at, and it is always a path. Standard
// output carries the report or the not-found line and nothing else;
// everything else goes to standard error.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/exit_status.h"
#include "cli/tool.h"
#include "present/german.h"
#include "present/output.h"
#include "record/crid_record.h"

namespace {

constexpr char kTool[] = "crid-report";
constexpr char kUsage[] = "usage: crid-report CRID_FILE\n";

}  // namespace

int crid_report(int argc, char** argv) {
  CridRecord record;
  if (argc < 2) {
    write_all(STDERR_FILENO, kUsage);
    return kExitUsage;
  }
  const std::string path = argv[1];
  const int existence = existence_error(path);
  if (is_missing(existence)) {
    if (!write_all(STDOUT_FILENO, german::kNotFoundBefore + path + german::kNotFoundAfter)) {
      complain(kTool, "standard output", std::strerror(errno));
    }
    return kExitNotFound;
  }
  if (existence != 0) {
    complain(kTool, path, std::strerror(existence));
    return kExitFailure;
  }
  ReadNote note;
  int write_error = 0;
  const std::string failure = failure_of([&] {
    note = record.read_crid_file(path);
    if (!record.write_report("")) write_error = errno;
  });
  if (!failure.empty()) {
    complain(kTool, path, failure);
    return kExitFailure;
  }
  if (write_error != 0) {
    complain(kTool, "standard output", std::strerror(write_error));
    return kExitFailure;
  }
  if (!note.complete()) complain(kTool, path, "incomplete: " + note.message());
  return kExitDone;
}
