// crid-export CRID_FILE [OUTPUT_FILE]: one recording as bash assignments,
// on stdout or in OUTPUT_FILE.

#include <string>

#include "cli/entry.h"

int main(int argc, char** argv) {
  const std::string output_path = argc > 2 ? argv[2] : "";
  return run_entry("crid-export", argc, argv, &CridRecord::write_shell_script,
                   output_path);
}
