/*
 * Runs child programs with controlled input, output, limits and environment, and gives tests the
 * scratch directories, odd paths and reference conversions they compare against. A command goes
 * from tool_command, which adds an optional wrapper, through run_tool, which settles the
 * environment and an optional copy of the program, to run, which forks, feeds and collects. The
 * small RunOptions makers each preset one kind of run. The time helpers change TZ for the whole
 * test process and leave it changed, so a later local-time call there sees the last zone set.
 */
#include "test_support.h"

#include "errno_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

// mkdtemp overwrites the X's in place, so it needs a writable, terminated copy of the pattern. It
// makes the directory with mode 0700; the chmod lets a child running under another uid enter it.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/crid-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  run({"rm", "-rf", path_});
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::string p = file(name);
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
  return p;
}

// The flush comes before the stream's state is taken, so an error in writing out buffered bytes
// also gives false.
bool TempDir::write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  return static_cast<bool>(f.flush());
}

// A file that cannot be opened reads as an empty string, just like an empty one; use file_exists
// to tell them apart.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// lstat does not follow links, so a dangling symlink counts as existing.
bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Forks the command, then serves its output, errors and input from one poll loop until all three
// are closed, and last reaps it. A run ended for the deadline or the output cap keeps the status
// RunResult starts with. Setup failures in the parent throw; those checked in the child show as
// exit status 126, and a failed exec as 127.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  signal(SIGPIPE, SIG_IGN);  // A child that stops reading its input.
  int out[2], err[2], in[2] = {-1, -1};
  bool out_ok;
  if (options.stdout_terminal) {
    // Raw mode turns off output processing, so line feeds arrive as written and not as CR LF.
    // openpty takes no close-on-exec flag, hence the two fcntl calls.
    struct termios raw {};
    cfmakeraw(&raw);
    out_ok = openpty(&out[0], &out[1], nullptr, &raw, nullptr) == 0;
    if (out_ok) {
      fcntl(out[0], F_SETFD, FD_CLOEXEC);
      fcntl(out[1], F_SETFD, FD_CLOEXEC);
    }
  } else {
    out_ok = options.stdout_socket
                 ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) == 0
                 : pipe2(out, O_CLOEXEC) == 0;
  }
  if (!out_ok || pipe2(err, O_CLOEXEC) != 0 ||
      (options.stdin_pipe && pipe2(in, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  // Taken before the fork: if the parent dies before the child's prctl, no death signal will come,
  // and the child notices only because getppid no longer gives this pid.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // A group of its own, which the deadline ends whole (a wrapper's tool
    // too), and an end with this process should the test itself be killed.
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(126);
    if (options.close_stdout) {
      close(1);
    } else if (!options.stdout_path.empty()) {
      int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, 1);
    } else {
      dup2(out[1], 1);
    }
    dup2(err[1], 2);
    if (options.close_stdin) {
      close(0);
    } else if (options.stdin_pipe) {
      dup2(in[0], 0);
    } else {
      int null_fd = open("/dev/null", O_RDONLY);
      if (null_fd >= 0) dup2(null_fd, 0);
    }
    // This limit covers regular files, such as one at stdout_path; what goes through a pipe,
    // socket or terminal is counted in the parent's loop instead.
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = kOutputCap;
    setrlimit(RLIMIT_FSIZE, &limit);
    if (options.memory_limit_bytes > 0) {
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.memory_limit_bytes);
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (options.uid >= 0) {
      // The group goes first, since after setuid the process no longer has the right to change it.
      if (setgid(options.uid) != 0 || setuid(options.uid) != 0) _exit(126);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child gets PATH and the variables in options.env, nothing else of the test's
    // environment. path_var has to live until the exec, as env holds only pointers.
    std::vector<char*> env;
    std::string path_var = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    env.push_back(const_cast<char*>(path_var.c_str()));
    for (const std::string& e : options.env) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    // An ignored signal stays ignored across exec, so the parent's SIG_IGN would otherwise reach
    // the program.
    signal(SIGPIPE, SIG_DFL);
    execvpe(args[0], args.data(), env.data());
    // _exit, unlike exit, does not flush stdio buffers copied from the parent, which would print
    // their contents twice.
    _exit(127);
  }
  setpgid(pid, pid);  // As the child does, whichever comes first.
  // While the parent held these write ends open, its reads would never see the end of the output.
  close(out[1]);
  close(err[1]);
  if (options.stdin_pipe) {
    close(in[0]);
    // A blocking write of a large input could stall while the child itself waits for its output to
    // be read, and neither would go on.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }

  RunResult result;
  // In whole seconds and passed only when exceeded: with a timeout of 5, a start at 100.9 gives
  // deadline 105 and ends the run at 106, so a run gets a little over 5 to about 6 seconds.
  const std::time_t deadline = std::time(nullptr) + options.timeout_seconds;
  bool ended = false;  // Killed for the deadline or the cap.
  std::size_t fed = 0;
  // poll skips negative descriptors, so -1 marks a stream as finished; without stdin_pipe the
  // third entry is -1 from the start.
  struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  for (;;) {
    // Closing gives the child its end of input; with empty stdin_data this happens in the first
    // round.
    if (fds[2].fd >= 0 && fed == options.stdin_data.size()) {
      close(fds[2].fd);
      fds[2].fd = -1;
    }
    if (fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0) break;
    if (std::time(nullptr) > deadline) {
      kill(-pid, SIGKILL);
      ended = true;
      break;
    }
    // The 100 ms limit brings the loop back to the deadline check even when the child is silent.
    if (poll(fds, 3, 100) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[k]->append(buf, static_cast<std::size_t>(n));
        // Checked after appending, so a sink can exceed the cap by at most one buffer.
        if (sinks[k]->size() > kOutputCap) {
          kill(-pid, SIGKILL);
          ended = true;
        }
      } else if (n == 0 || errno != EINTR) {
        // A pipe or socket ends with a read of 0; on Linux a terminal's master side gives EIO once
        // the other side is closed, which ends here too.
        close(fds[k].fd);
        fds[k].fd = -1;
      }
    }
    if (ended) break;
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(fds[2].fd, options.stdin_data.data() + fed,
                              options.stdin_data.size() - fed);
      if (n > 0) {
        fed += static_cast<std::size_t>(n);
      } else if (errno != EAGAIN && errno != EINTR) {
        // Counting the rest as fed makes the next round close the descriptor.
        fed = options.stdin_data.size();  // The child closed its input.
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  // A child can close its outputs and go on running, so the deadline is watched here as well.
  // WNOHANG returns 0 while it runs; once it has been killed, the wait blocks until it is reaped.
  while (waitpid(pid, &status, ended ? 0 : WNOHANG) == 0) {
    if (std::time(nullptr) > deadline) {
      kill(-pid, SIGKILL);
      ended = true;
    }
    usleep(1000);
  }
  if (!ended) {
    // Death by a signal is reported as a shell does: SIGKILL, 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return result;
}

// The wrapper is split at white space, with no quoting. The program stands directly before args,
// and run_tool relies on that order to find it.
std::vector<std::string> tool_command(const Tool& tool, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  // The wrapper's words, such as "qemu-mipsel -cpu 4Kc".
  std::istringstream wrapper(std::getenv("CRID_WRAPPER") ? std::getenv("CRID_WRAPPER") : "");
  for (std::string word; wrapper >> word;) argv.push_back(word);
  const char* program = std::getenv(tool.env_name);
  argv.push_back(program && *program ? program : tool.built_path);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

namespace {

// The variables of a run's environment beside PATH, as `env` gives them.
std::vector<std::string> environment(const Env& env) {
  std::vector<std::string> vars;
  // An empty tz leaves TZ out of the environment altogether, which is not the same as setting it
  // to nothing.
  if (!env.tz.empty()) vars.push_back("TZ=" + env.tz);
  vars.insert(vars.end(), env.vars.begin(), env.vars.end());
  return vars;
}

}  // namespace

RunOptions options_in(const Env& env) {
  RunOptions o;
  o.env = environment(env);
  return o;
}

// Only root can switch to another uid, so any other user runs the tool as itself. The copy puts
// the program into a directory that the other uid can enter.
RunOptions unprivileged(const TempDir& dir) {
  RunOptions o;
  o.copy_in = dir.path();
  if (geteuid() == 0) o.uid = kNobody;
  return o;
}

RunResult run_tool(const Tool& tool, const std::vector<std::string>& args, const Env& env,
                   RunOptions io) {
  // Variables set in the options would be overwritten below, so they are refused loudly instead of
  // being lost.
  if (io.env != RunOptions().env) {
    throw std::logic_error("run_tool: the environment is its own argument, not the options'");
  }
  io.env = environment(env);
  std::vector<std::string> argv = tool_command(tool, args);
  if (!io.copy_in.empty()) {
    // With three wrapper words and two arguments, argv has 6 entries and the program is at 6 - 2 -
    // 1 = 3. The reference lets the copy's path replace it in place.
    std::string& program = argv[argv.size() - args.size() - 1];
    const std::string copy = io.copy_in + "/" + program.substr(program.rfind('/') + 1);
    if (run({"cp", program, copy}).status != 0) throw std::runtime_error("cp failed");
    program = copy;
  }
  return run(argv, io);
}

// Gives the text expected for error e: strerror's, or, where CRID_REASON names a program, the
// first line that program prints for the error's symbolic name.
std::string reason(int e) {
  const char* program = std::getenv("CRID_REASON");
  if (!program || !*program) return std::strerror(e);
  const char* name = nullptr;
  // No break on a match: where two names share a number, the last in the table is used.
  for (const ErrnoName& n : kErrnoNames) {
    if (n.number == e) name = n.name;
  }
  if (!name) {
    ADD_FAILURE() << "no name for error " << e << " in errno_names.h";
    return std::strerror(e);
  }
  const RunResult r = run_tool({"crid_reason", "CRID_REASON", program}, {name}, kUtc);
  EXPECT_EQ(r.status, 0) << program << ": " << r.err;
  return r.out.substr(0, r.out.find('\n'));
}

// Words for a shell command line, with a space after the last so more can follow. An argument must
// not contain a single quote, which would end its quoting.
std::string tool_words(const Tool& tool, const std::vector<std::string>& args) {
  std::string words;
  for (const std::string& a : tool_command(tool, args)) words += "'" + a + "' ";
  return words;
}

// A shell prefix for the command that follows. It closes inherited descriptors above 2, so that
// the limit counts from a known state: with 0 to 2 open, a limit of 4 leaves room for one more.
// The eval is needed because a redirection's number cannot come from a variable.
std::string with_open_files(int limit) {
  return "for f in /proc/$$/fd/*; do f=${f##*/}; [ \"$f\" -gt 2 ] && eval \"exec $f<&-\"; done; "
         "ulimit -n " + std::to_string(limit) + " && ";
}

// Sorted because readdir promises no order; a directory that cannot be opened gives an empty list.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") found.push_back(name);
    }
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, since a negative char would index before the digits; byte 0x9b gives "9b".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Returns the bound descriptor, which the caller must close, or -1. A path that would not fit with
// its terminating zero is refused, not cut short.
int bind_socket(const std::string& path) {
  struct sockaddr_un address {};
  if (path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The formatted text must fit 64 bytes with its terminating zero; strftime leaves the buffer's
// contents unspecified otherwise.
std::string host_strftime(std::int32_t seconds, const std::string& tz, const char* format) {
  setenv("TZ", tz.c_str(), 1);
  tzset();
  const std::time_t t = seconds;
  struct tm local;
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

std::string host_rfc3339(std::int32_t seconds, const std::string& tz) {
  const std::string text = host_strftime(seconds, tz, "%Y-%m-%dT%H:%M:%S");
  const std::time_t t = seconds;
  struct tm local;
  localtime_r(&t, &local);
  // The sign is kept apart from the size, because the hours alone could lose it: -1800 seconds is
  // 30 minutes and gives -00:30. The zone is the one host_strftime has just set.
  const long minutes = (local.tm_gmtoff < 0 ? -local.tm_gmtoff : local.tm_gmtoff) / 60;
  char offset[40];
  std::snprintf(offset, sizeof offset, "%c%02ld:%02ld", local.tm_gmtoff < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return std::string(text) + offset;
}

// The name of OddPaths::terminal as it appears with its control bytes escaped; the two must change
// together.
const char kTerminalShown[] = "x\\x1b]2;pwned\\x07\\x1b[2J\\x7f\\x1f \\x80.crid";

// Not every path is created: missing, below_file, too_long and terminal are names only. below_file
// leads through the regular file "datei", loop is a link to itself, and too_long's last part has
// 305 bytes, over Linux's 255 for a name. The name of dangling would run a command if a shell ever
// expanded it.
OddPaths::OddPaths(const TempDir& dir)
    : missing(dir.file("fehlt.crid")),
      dangling(dir.file("$(touch pwned).crid")),
      fifo(dir.file("fifo")),
      socket(dir.file("sock")),
      below_file(dir.file("datei/x.crid")),
      loop(dir.file("schleife.crid")),
      too_long(dir.file(std::string(300, 'n') + ".crid")),
      terminal(dir.file("x\x1b]2;pwned\x07\x1b[2J\x7f\x1f \x80.crid")) {
  if (symlink(dir.file("weg").c_str(), dangling.c_str()) != 0 ||
      mkfifo(fifo.c_str(), 0644) != 0 || (socket_fd = bind_socket(socket)) < 0 ||
      !TempDir::write_file(dir.file("datei"), "") ||
      symlink("schleife.crid", loop.c_str()) != 0) {
    throw std::runtime_error("cannot make the odd paths");
  }
}

OddPaths::~OddPaths() { close(socket_fd); }

RunOptions stdin_from(const std::string& bytes) {
  RunOptions o;
  o.stdin_pipe = true;
  o.stdin_data = bytes;
  return o;
}

RunOptions stdout_to(const std::string& path) {
  RunOptions o;
  o.stdout_path = path;
  return o;
}

RunOptions stdin_closed() {
  RunOptions o;
  o.close_stdin = true;
  return o;
}

RunOptions stdout_closed() {
  RunOptions o;
  o.close_stdout = true;
  return o;
}

// Converts bytes from table to UTF-8. True means that everything was converted; after false, out
// still holds what could be, and with skip_invalid the text without the invalid sequences.
bool host_iconv(const std::string& table, const std::string& bytes, std::string& out,
                bool skip_invalid) {
  out.clear();
  iconv_t cd = iconv_open(skip_invalid ? "UTF-8//IGNORE" : "UTF-8", table.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = bytes;
  char* in_p = &in[0];
  std::size_t in_left = in.size();
  bool whole = true;
  char buf[4096];
  // The input, then the call that ends a shift state, each until the
  // output fits.
  for (bool input = true;;) {
    char* out_p = buf;
    std::size_t out_left = sizeof buf;
    const std::size_t before = in_left;
    const std::size_t n = input ? iconv(cd, &in_p, &in_left, &out_p, &out_left)
                                : iconv(cd, nullptr, nullptr, &out_p, &out_left);
    // Saved at once, as the append may allocate and change errno.
    const int why = errno;
    out.append(buf, sizeof buf - out_left);
    // Only the buffer was full: iconv has moved in_p and in_left on, so the same step continues
    // with an empty buffer.
    if (n == static_cast<std::size_t>(-1) && why == E2BIG) continue;
    if (n == static_cast<std::size_t>(-1)) {
      whole = false;
      // Skipping, it may stop after a sequence it left out: on from there.
      if (input && why == EILSEQ && skip_invalid && in_left > 0 && in_left < before) continue;
    }
    if (!input) break;
    input = false;
  }
  iconv_close(cd);
  return whole;
}

// Outside glibc this is false for any table, so callers take its conversions as a reference only
// where glibc provides them.
bool has_iconv(const char* table) {
#ifdef __GLIBC__
  iconv_t cd = iconv_open("UTF-8", table);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
#else
  (void)table;
  return false;
#endif
}

// Builds the expected text in two steps: line ends and control bytes are settled on the stored
// bytes, then iconv converts the rest, leaving out what it cannot. CR, LF and 0x8A each end a
// line, but an LF or 0x8A after a CR belongs to it: "a\r\n\nb" becomes "a\n\nb". Other control
// bytes except tab are dropped and leave after_cr as it was, so they do not part a CR from its LF.
std::string guide_by_iconv(const std::string& stored, const std::string& table) {
  std::string kept;
  bool after_cr = false;
  for (const unsigned char c : stored) {
    if (c == '\n' || c == 0x8A) {
      if (!after_cr) kept += '\n';
      after_cr = false;
    } else if (c == '\r') {
      kept += '\n';
      after_cr = true;
    } else if ((c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0)) || c == '\t') {
      kept += static_cast<char>(c);
      after_cr = false;
    }
  }
  std::string utf8;
  EXPECT_TRUE(has_iconv(table.c_str())) << table;
  host_iconv(table, kept, utf8, true);
  return utf8;
}
