// The command-line tools and what they share.
#ifndef CRID_CLI_TOOL_H_
#define CRID_CLI_TOOL_H_

#include <cerrno>
#include <exception>
#include <new>
#include <string>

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
// closed, so that no file the tool opens takes the place of a standard
// stream; writing to a closed stdout or stderr still fails.
void keep_standard_descriptors();

// Runs `step` and returns the empty text, or the reason it failed: memory
// ran out, or a crid file could not be opened or read (CridFileError).
template <typename Step>
std::string failure_of(Step step) {
  try {
    step();
    return "";
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Asks whether anything exists under `path`: 0 when something does,
// otherwise the system's reason. Only a reason for which is_missing holds
// means that nothing is there; any other (a folder that may not be
// searched, a loop of links, a name too long) is a failure.
int existence_error(const std::string& path);
inline bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

// Whether both paths name one file (the same device and inode).
bool same_file(const std::string& a, const std::string& b);

// `text` safe to show on a terminal: each byte 0x00 to 0x1F and 0x7F, and
// the C1 controls in UTF-8 (C2 80 to C2 9F, which UTF-8 terminals act on),
// as \xHH, every other byte as it is.
std::string printable(const std::string& text);

// A path as a message shows it: in single quotes where it is empty or
// holds a blank, a tab, a quote or a colon (in double quotes where it holds
// a single quote but nothing a shell would expand there), as coreutils
// shows names; else as it is.
std::string quoted(const std::string& path);

// Writes "tool: PATH: message" as one line to standard error, the path
// quoted, both printable.
void complain(const char* tool, const std::string& path, const std::string& message);

// The same about something that is not a path, such as "standard output".
void complain_about(const char* tool, const std::string& subject, const std::string& message);

#endif  // CRID_CLI_TOOL_H_
