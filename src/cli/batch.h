// The one loop over many recordings, and what a run's output shares.
#ifndef CRID_CLI_BATCH_H_
#define CRID_CLI_BATCH_H_

#include <string>

#include "cli/options.h"

class OutputFile;

// The worst outcome of many files, as one exit status: a failure, then a
// file not found, then an incomplete read.
struct Worst {
  bool failed = false, missing = false, incomplete = false;
  int status() const;
};

// Opens the output of one run (by -o: the file, else standard output);
// false after saying why.
bool open_output(const Request& request, OutputFile& file);

// Says why the output of one run failed.
void complain_about_output(const Request& request, const std::string& why);

// --json, --csv, --format, --list and --nfo --beside: for each CRID_FILE in
// the order given, find it (- is standard input), read it, hand the record
// to the mode's writer, note the worst status; the output is written in
// pieces as it is made. A file that fails has its line on stderr (and its
// line or row in JSON and CSV), and the others go on. Returns the status.
int export_many(const Request& request);

#endif  // CRID_CLI_BATCH_H_
