// Files, folders and child processes for the tests.
#ifndef CRID_TESTS_TEST_SUPPORT_H_
#define CRID_TESTS_TEST_SUPPORT_H_

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// A fresh folder below $TMPDIR (or /tmp), mode 0755, removed with its
// contents when it goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` to `name` and returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;
  // Writes `bytes` to the file at `path`; whether all of it was written.
  static bool write_file(const std::string& path, const std::string& bytes);

 private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// What a finished child process left.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // Exit status, 128 + signal when killed, -1 when it was
                    // ended for passing the deadline or the output cap.
};

// How to start a child process.
struct RunOptions {
  // Beside PATH, for a helper program; run_tool takes a tool's as its own
  // argument instead.
  std::vector<std::string> env = {"TZ=UTC", "LC_ALL=C"};
  std::string stdout_path;  // Where stdout goes instead of being captured.
  std::string stdin_data;   // Fed to standard input through a pipe ...
  bool stdin_pipe = false;  // ... when this is set; otherwise /dev/null,
  bool close_stdin = false; // or no standard input at all.
  bool close_stdout = false;  // No standard output at all.
  bool stdout_socket = false; // Captured through a socket pair, not a pipe.
  bool stdout_terminal = false; // Captured through a pseudo-terminal in raw
                                // mode, so that nothing is translated.
  int uid = -1;             // Run as this user (and group) when >= 0.
  std::string copy_in;      // run_tool: a folder to copy the program to and
                            // run it from.
  int timeout_seconds = 30; // Well below the test's own CTest timeout.
  long memory_limit_bytes = 0;  // Address-space limit (RLIMIT_AS) when > 0.
};

// Output kept of each stream; a child that writes more is ended, and so is
// one that writes more than this to any file (RLIMIT_FSIZE).
constexpr std::size_t kOutputCap = 32u << 20;

// Runs argv[0] (looked up on PATH when it has no slash) and waits for it,
// capturing its stdout and stderr through pipes, so nothing it prints
// reaches the disk.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// A program under test: its name, the variable that may name another
// build's program in its place, and this build's.
struct Tool {
  const char* name;
  const char* env_name;
  const char* built_path;
};

#ifdef CRID_REPORT_BUILT
inline const Tool kReport{"crid-report", "CRID_REPORT", CRID_REPORT_BUILT};
inline const Tool kExport{"crid-export", "CRID_EXPORT", CRID_EXPORT_BUILT};
#endif

// The argv that runs `tool`: the words of CRID_WRAPPER (for example
// "qemu-mips -cpu 4Kc"), if set, then the program its variable names or
// else the built one, then `args`.
std::vector<std::string> tool_command(const Tool& tool, const std::vector<std::string>& args);

// The environment of a run beside PATH: the zone, TZ=`tz` (none where it
// is empty), then `vars` in their order.
struct Env {
  std::string tz;
  std::vector<std::string> vars;
};

// The C locale, the other variable of most runs, and UTC and the German
// zone in it.
inline const std::vector<std::string> kCLocale = {"LC_ALL=C"};
inline const Env kUtc{"UTC", kCLocale};
inline const Env kBerlin{"Europe/Berlin", kCLocale};

// Options for a helper program, such as bash running a tool, in `env`.
RunOptions options_in(const Env& env);

#ifdef CRID_IO_SHIM
// The zone `tz` in the C locale, with the I/O shim (io_shim.cc) in `modes`,
// a list split by commas.
inline Env shimmed(const std::string& tz, const std::string& modes) {
  return {tz, {"LC_ALL=C", "LD_PRELOAD=" CRID_IO_SHIM, "CRID_SHIM=" + modes}};
}

// Whether the shim can run the tool that the variable `env_name` may name:
// it is built for this build, and the tool is the one built here (where the
// variable names another, say a cross build's under qemu, it cannot).
inline bool shim_runs(const char* env_name) {
  const char* other = std::getenv(env_name);
  return CRID_IO_SHIM[0] != '\0' && !(other && *other);
}
#endif

// Options for a run as an unprivileged user when this process is root (as
// root reads everything), from a copy of the program, under its own name,
// in `dir`, which that user may run.
RunOptions unprivileged(const TempDir& dir);

// Runs `tool` with `args` in the environment `env`, the rest as `io` says
// (whose own env stays as it is: the environment is `env` alone).
RunResult run_tool(const Tool& tool, const std::vector<std::string>& args, const Env& env,
                   RunOptions io = {});

// The C library's text for the error number `e`, as the programs under
// test give it: from the program CRID_REASON names (tests/reason.cc built
// alongside them, run through CRID_WRAPPER) where it is set, else from
// this process's own C library. Texts differ between C libraries.
std::string reason(int e);

// The command of `tool` with `args` (as tool_command gives it) as words
// for `bash -c`, each single-quoted and followed by a blank.
std::string tool_words(const Tool& tool, const std::vector<std::string>& args = {});

// Words for `bash -c` that close every descriptor the shell was given past
// the standard three, then set the limit of open files to `limit`.
std::string with_open_files(int limit);

// The names in `dir`, sorted.
std::vector<std::string> names_in(const std::string& dir);

// `bytes` in lower-case hexadecimal, two digits a byte.
std::string hex(const std::string& bytes);

// Expects exactly this exit status, stdout and stderr.
inline void expect_run(const RunResult& r, int status, const std::string& out,
                       const std::string& err = "") {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

// A Unix-domain socket bound at `path`: its descriptor, or -1.
int bind_socket(const std::string& path);

// Paths in a folder under which no readable crid file stands: nothing at
// all, a dangling link named like a command, a FIFO without a writer, a
// socket (closed with the object); a path below a regular file (nothing
// there either); and paths whose existence cannot be told: a link to
// itself and a name too long. `terminal` is missing and holds the escape
// sequences that set a terminal's title and clear its screen, the last
// control byte, a blank and a high byte.
struct OddPaths {
  explicit OddPaths(const TempDir& dir);
  ~OddPaths();
  OddPaths(const OddPaths&) = delete;
  OddPaths& operator=(const OddPaths&) = delete;
  std::string missing, dangling, fifo, socket, below_file, loop, too_long, terminal;
  int socket_fd = -1;
};

// `terminal` of OddPaths as it stands in a message on stderr.
extern const char kTerminalShown[];

// Options for a child whose standard input is a pipe holding `bytes`, whose
// standard output is `path`, or whose standard input or output is closed.
RunOptions stdin_from(const std::string& bytes);
RunOptions stdout_to(const std::string& path);
RunOptions stdin_closed();
RunOptions stdout_closed();

// The host C library's strftime of `seconds` in the zone `tz`. Sets TZ.
std::string host_strftime(std::int32_t seconds, const std::string& tz, const char* format);

// The RFC 3339 local time of `seconds` in the zone `tz`, such as
// "2008-01-02T21:15:00+01:00", from the host's C library (zones whose
// offset is a whole number of minutes). Sets TZ.
std::string host_rfc3339(std::int32_t seconds, const std::string& tz);

// What the host's iconv(3) makes of `bytes` in `table`, as UTF-8 in `out`:
// whether it converted all of them. Where a sequence cannot be converted
// it stops, or with `skip_invalid` leaves the sequence out and goes on, as
// `iconv -c` does; a sequence cut short at the end is left out either way.
bool host_iconv(const std::string& table, const std::string& bytes, std::string& out,
                bool skip_invalid = false);

// Whether the host's iconv knows `table` and is a reference for it: the
// character tables are generated from glibc's converters
// (make_charset_tables.py); another C library's iconv (musl's, on a box
// build) has tables of its own.
bool has_iconv(const char* table);

// What a programme-guide text without selectors or table switches (no
// byte 0x01-0x07, 0x0B or 0x10) stands for in `table`, by the host's
// iconv: 0x8A and a line feed a line feed, a carriage return alone or
// before a line feed one, a tab kept, every other control code and DEL
// left out, and a cell iconv cannot convert left out too (host_iconv).
std::string guide_by_iconv(const std::string& stored, const std::string& table);

// A user id without privileges, for tests that must not run as root.
constexpr int kNobody = 65534;

#endif  // CRID_TESTS_TEST_SUPPORT_H_
