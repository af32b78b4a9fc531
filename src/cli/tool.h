// The command-line tools and what they share.
#ifndef CRID_CLI_TOOL_H_
#define CRID_CLI_TOOL_H_

#include <exception>
#include <new>
#include <string>

#include "record/crid_file.h"
#include "record/crid_record.h"
#include "record/failure.h"

// crid-report CRID_FILE and crid-export [OPTIONS] CRID_FILE: each takes the
// command line and returns the exit status (exit_status.h).
int crid_report(int argc, char** argv);
int crid_export(int argc, char** argv);

class CridRecord;

// The record of a run's one crid file: fresh at the first call, it lasts
// until the process ends, which takes its memory back whole rather than
// one piece's name at a time (a file may have a hundred thousand).
CridRecord& record_of_the_run();

// Opens /dev/null, read-only, on whichever of descriptors 0, 1 and 2 is
// closed (or, without it, a pipe's read end with no writer), so that no
// file the tool opens takes the place of a standard stream; writing to a
// closed stdout or stderr still fails. Returns -1, or the descriptor whose
// place could not be held, errno saying why.
int keep_standard_descriptors();

// Runs `step` and returns how it failed, if it did: a crid file that could
// not be opened or read by its reason (CridFileError), memory that ran out
// as "out of memory". Any other exception is a fault of the tool's own,
// said as one ("internal error: ..."): caught here, where one file's
// fault must not end a run of many.
template <typename Step>
Failure attempt(Step step) {
  try {
    step();
    return Failure();
  } catch (const CridFileError& e) {
    return e.failure();
  } catch (const std::bad_alloc&) {
    return Failure("out of memory");
  } catch (const std::exception& e) {
    return Failure(std::string("internal error: ") + e.what());
  }
}

// Whether both paths name one file (the same device and inode).
bool same_file(const std::string& a, const std::string& b);

// A path as a message shows it: in single quotes where it is empty or
// holds a blank, a tab, a quote or a colon (in double quotes where it holds
// a single quote but nothing a shell would expand there), as coreutils
// shows names; else as it is.
std::string quoted(const std::string& path);

// Writes "tool: PATH: message" as one line to standard error, the path
// quoted, both as message_text (terminal.h) shows them.
void complain(const char* tool, const std::string& path, const std::string& message);

// The same about something that is not a path, such as "standard output".
void complain_about(const char* tool, const std::string& subject, const std::string& message);

#endif  // CRID_CLI_TOOL_H_
