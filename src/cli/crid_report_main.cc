// crid-report CRID_FILE: the German report of one recording on stdout.

#include "cli/entry.h"

int main(int argc, char** argv) {
  return run_entry("crid-report", argc, argv, &CridRecord::write_report, "");
}
