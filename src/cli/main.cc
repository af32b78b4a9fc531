// One program, two commands: crid-report and crid-export, chosen by the
// name the program is called by (the installed file and a link to it).

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "cli/exit_status.h"
#include "cli/tool.h"
#include "record/output_file.h"

int main(int argc, char** argv) {
  // A run with a standard descriptor closed and its place not to be held
  // ends before anything is opened that could take it.
  const int unheld = keep_standard_descriptors();
  const int why = errno;
  // A write past the file-size limit (ulimit -f) fails with EFBIG and is
  // reported like any failed write, instead of ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
  const char* path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  const bool report = std::strcmp(name, "crid-report") == 0;
  if (report || std::strcmp(name, "crid-export") == 0) {
    if (unheld >= 0) {
      // Said where standard error is open, so only for a lower one.
      complain_about(name, unheld == 0 ? "standard input" : "standard output",
                     std::string("closed, and its place cannot be held: ") +
                         std::strerror(why));
      return kExitFailure;
    }
    // Each file's work says its own failures; memory that runs out before
    // any (the options, the fields) ends the run as a failure too.
    try {
      return report ? crid_report(argc, argv) : crid_export(argc, argv);
    } catch (const std::bad_alloc&) {
      write_all(STDERR_FILENO, report ? "crid-report: out of memory\n" : "crid-export: out of memory\n");
      return kExitFailure;
    }
  }
  write_all(STDERR_FILENO,
            "usage: crid-report CRID_FILE, or crid-export [-o OUTPUT_FILE] [--] CRID_FILE "
            "(the command is the name it is called by)\n");
  return kExitUsage;
}
