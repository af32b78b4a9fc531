// The many-file modes of crid-export.
#ifndef CRID_CLI_BATCH_H_
#define CRID_CLI_BATCH_H_

#include "cli/options.h"

// --json, --csv, --format, --list and --nfo --beside: for each CRID_FILE in
// the order given, find it (- is standard input), read it, hand the record
// to the mode's writer, note the worst status (loop.h); the output is
// written in pieces as it is made. A file that fails has its line on
// stderr (and its line or row in JSON and CSV), and the others go on.
// Returns the status.
int export_many(const Request& request);

#endif  // CRID_CLI_BATCH_H_
