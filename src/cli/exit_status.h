// The exit statuses of crid-report and crid-export.
#ifndef CRID_CLI_EXIT_STATUS_H_
#define CRID_CLI_EXIT_STATUS_H_

enum ExitStatus : int {
  kExitDone = 0,        // The file was read and its text delivered.
  kExitNoArgument = 1,  // No crid file was named; nothing is written.
  kExitNotFound = 2,    // Nothing exists under the path: the not-found line.
  kExitFailure = 3,     // Reading or delivering failed: one line on stderr.
};

#endif  // CRID_CLI_EXIT_STATUS_H_
