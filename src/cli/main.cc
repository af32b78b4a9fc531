// One program, two commands: crid-report and crid-export, chosen by the
// name the program is called by (the installed file and a link to it).

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "cli/exit_status.h"
#include "cli/tool.h"
#include "record/output_file.h"

int main(int argc, char** argv) {
  keep_standard_descriptors();
  // A write past the file-size limit (ulimit -f) fails with EFBIG and is
  // reported like any failed write, instead of ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
  const char* path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  if (std::strcmp(name, "crid-report") == 0) return crid_report(argc, argv);
  if (std::strcmp(name, "crid-export") == 0) return crid_export(argc, argv);
  write_all(STDERR_FILENO,
            "usage: crid-report CRID_FILE, or crid-export [-o OUTPUT_FILE] [--] CRID_FILE "
            "(the command is the name it is called by)\n");
  return kExitUsage;
}
