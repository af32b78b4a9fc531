// The exit statuses of crid-report and crid-export.
#ifndef CRID_CLI_EXIT_STATUS_H_
#define CRID_CLI_EXIT_STATUS_H_

enum ExitStatus : int {
  kExitDone = 0,        // Read (crid-report: maybe incomplete, with a
                        // warning), and the text delivered.
  kExitUsage = 1,       // No crid file named, or (crid-export) a usage
                        // error: usage on stderr, nothing written.
  kExitNotFound = 2,    // Nothing exists under the path (no such name, or
                        // a file where a folder should be). crid-report: the
                        // German not-found line on stdout; crid-export: one
                        // line on stderr.
  kExitFailure = 3,     // Whether the path exists could not be told (a
                        // folder that may not be searched, a loop of links,
                        // a name too long), the file could not be opened or
                        // read, memory ran out, or the text could not be
                        // delivered; or
                        // (crid-export) the output file is the crid file.
  kExitIncomplete = 4,  // crid-export: the read was incomplete; the text of
                        // what was read is delivered, a warning on stderr.
};

#endif  // CRID_CLI_EXIT_STATUS_H_
