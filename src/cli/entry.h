// The run shared by the command-line tools.
#ifndef CRID_CLI_ENTRY_H_
#define CRID_CLI_ENTRY_H_

#include <string>

#include "record/crid_record.h"

// A renderer of the record that delivers its text to an output path.
using CridWriter = bool (CridRecord::*)(const std::string&) const;

// Runs one tool on argv[1]: exit 1 without it; the not-found line on stdout
// and exit 2 when nothing exists under it; otherwise reads it, delivers the
// text of `write` to `output_path` (empty: standard output) and exits 0. A
// failure to read or deliver is one line on stderr, prefixed by `tool`, and
// exit 3. Further arguments are not looked at. Returns the exit status.
int run_entry(const char* tool, int argc, char** argv, CridWriter write,
              const std::string& output_path);

#endif  // CRID_CLI_ENTRY_H_
