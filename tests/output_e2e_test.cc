// crid-export -o in the places a user trusts it: shared sticky folders,
// descriptors the caller opened, and runs ended by a signal or a file-size
// limit. CRID_EXPORT and CRID_WRAPPER select another build to test.

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "example_recordings.h"
#include "record/crid_record.h"
#include "test_support.h"

namespace {

RunResult crid_export(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return run(tool_command("CRID_EXPORT", CRID_EXPORT_BUILT, args), options);
}

// The tool's command line as words for `bash -c`, single-quoted.
std::string export_command() {
  std::string command;
  for (const std::string& a : tool_command("CRID_EXPORT", CRID_EXPORT_BUILT, {})) {
    command += "'" + a + "' ";
  }
  return command;
}

// The names in `dir`, sorted.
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

struct stat stat_of(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

class OutputE2eTest : public ::testing::Test {
 protected:
  OutputE2eTest() : crid_(dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()))) {}
  // The script of the crid file, as a file gets it.
  std::string script() const {
    CridRecord r;
    r.read_crid_file(crid_);
    return r.shell_script_text();
  }
  TempDir dir_;
  const std::string crid_;
};

// In a folder that is sticky and writable by others, another user's link
// is not followed and another user's file not replaced; the caller's own
// and the folder owner's are. Elsewhere a replaced file keeps its owner.
TEST_F(OutputE2eTest, SharedStickyFolders) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  const std::string expected = script();
  // Root's shared folder, as /tmp.
  const std::string shared = dir_.file("tmp");
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string crontab = dir_.write("crontab", "alt\n");
  const std::string their_link = shared + "/rec.sh";
  ASSERT_EQ(symlink(crontab.c_str(), their_link.c_str()), 0);
  ASSERT_EQ(lchown(their_link.c_str(), kNobody, kNobody), 0);
  const std::string their_file = dir_.write("tmp/offen.sh", "fremd\n");
  ASSERT_EQ(chmod(their_file.c_str(), 0666), 0);
  ASSERT_EQ(chown(their_file.c_str(), kNobody, kNobody), 0);
  const std::string my_target = dir_.write("mein-ziel.sh", "alt\n");
  const std::string my_link = shared + "/mein-link.sh";
  ASSERT_EQ(symlink(my_target.c_str(), my_link.c_str()), 0);
  // A shared folder of the other user's: their link and file are the
  // folder owner's.
  const std::string theirs = dir_.file("ihr-tmp");
  ASSERT_EQ(mkdir(theirs.c_str(), 0777), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 01777), 0);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  const std::string owner_target = dir_.write("ihr-ziel.sh", "alt\n");
  const std::string owner_link = theirs + "/link.sh";
  ASSERT_EQ(symlink(owner_target.c_str(), owner_link.c_str()), 0);
  ASSERT_EQ(lchown(owner_link.c_str(), kNobody, kNobody), 0);
  const std::string owner_file = dir_.write("ihr-tmp/datei.sh", "alt\n");
  ASSERT_EQ(chmod(owner_file.c_str(), 0644), 0);
  ASSERT_EQ(chown(owner_file.c_str(), kNobody, kNobody), 0);
  // Not shared: the other user's script stays theirs.
  const std::string elsewhere = dir_.write("fremd.sh", "alt\n");
  ASSERT_EQ(chmod(elsewhere.c_str(), 0640), 0);
  ASSERT_EQ(chown(elsewhere.c_str(), kNobody, kNobody), 0);

  struct Case {
    std::string output;
    int status;
    std::string err;
  };
  for (const Case& c : {Case{their_link, 3, "crid-export: " + their_link + ": Permission denied\n"},
                        Case{their_file, 3, "crid-export: " + their_file + ": Permission denied\n"},
                        Case{my_link, 0, ""}, Case{owner_link, 0, ""}, Case{owner_file, 0, ""},
                        Case{elsewhere, 0, ""}}) {
    SCOPED_TRACE(c.output);
    expect_run(crid_export({"-o", c.output, crid_}), c.status, "", c.err);
  }
  EXPECT_EQ(read_file(crontab), "alt\n");
  EXPECT_EQ(read_file(their_file), "fremd\n");
  EXPECT_EQ(stat_of(their_file).st_uid, static_cast<uid_t>(kNobody));
  EXPECT_EQ(read_file(my_target), expected);
  EXPECT_EQ(read_file(owner_target), expected);
  EXPECT_EQ(read_file(owner_file), expected);
  EXPECT_EQ(stat_of(owner_file).st_uid, 0u);  // The caller's, in a shared folder,
  EXPECT_EQ(stat_of(owner_file).st_mode & 07777, 0644u);
  EXPECT_EQ(read_file(elsewhere), expected);
  EXPECT_EQ(stat_of(elsewhere).st_uid, static_cast<uid_t>(kNobody));  // elsewhere theirs.
  EXPECT_EQ(stat_of(elsewhere).st_gid, static_cast<gid_t>(kNobody));
  EXPECT_EQ(stat_of(elsewhere).st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(shared), (std::vector<std::string>{"mein-link.sh", "offen.sh", "rec.sh"}));
  EXPECT_EQ(names_in(theirs), (std::vector<std::string>{"datei.sh", "link.sh"}));
}

// A mount namespace of its own whose /dev is a fresh tmpfs holding null and
// the descriptor links, so that no wrong -o can touch the machine's /dev:
// the words that run the bash `command` there.
std::vector<std::string> with_own_dev(const std::string& command) {
  return {"unshare", "-m", "--propagation", "private", "bash", "-c",
          "mount -t tmpfs crid-dev /dev && mknod -m 666 /dev/null c 1 3 && "
          "ln -s /proc/self/fd /dev/fd && ln -s /proc/self/fd/0 /dev/stdin && "
          "ln -s /proc/self/fd/1 /dev/stdout && ln -s /proc/self/fd/2 /dev/stderr || exit 99; " +
              command,
          "bash"};
}

// A path that names an open descriptor is written through it as it is:
// nothing truncated, its offset and append mode kept, whatever it is.
TEST_F(OutputE2eTest, DescriptorsAreWrittenAsTheyAre) {
  const std::string expected = script();
  const std::string tool = export_command();
  const std::string out = dir_.file("aus.sh");
  const std::string link = dir_.file("zur-ausgabe");
  ASSERT_EQ(symlink("/proc/self/fd/1", link.c_str()), 0);
  const bool own_dev = run(with_own_dev("true")).status == 0;
  if (!own_dev) std::printf("skipped: /dev/stdout and /dev/fd rows, no mount namespace\n");

  struct Case {
    std::string what;
    std::string command;  // For bash: $1 the crid file, $2 the file `out`.
    std::string out;      // Expected stdout,
    std::string file;     // and content of `out` afterwards.
    bool needs_own_dev;
  };
  std::vector<Case> cases;
  for (const std::string& fd : {std::string("/proc/self/fd/"), std::string("/dev/fd/")}) {
    const bool dev = fd[1] == 'd';
    cases.push_back({fd + "1 appended to", "echo alt > \"$2\"; " + tool + "-o " + fd +
                         "1 \"$1\" >> \"$2\"", "", "alt\n" + expected, dev});
    cases.push_back({fd + "1 between two lines", "{ echo head; " + tool + "-o " + fd +
                         "1 \"$1\"; echo foot; } > \"$2\"", "", "head\n" + expected + "foot\n",
                     dev});
    cases.push_back({fd + "3 of a deleted file", "exec 3> \"$2\"; rm \"$2\"; " + tool + "-o " +
                         fd + "3 \"$1\" && cat /proc/self/fd/3", expected, "", dev});
    cases.push_back({fd + "N of a process substitution", tool + "-o >(cat > \"$2\") \"$1\"; wait $!",
                     "", expected, dev});
  }
  cases.push_back({"/dev/stdout in a pipe", tool + "-o /dev/stdout \"$1\" | cat", expected, "",
                   true});
  cases.push_back({"a link to /dev/stdout",
                   "ln -s /dev/stdout \"$2\" && " + tool + "-o \"$2\" \"$1\"; rm \"$2\"", expected,
                   "", true});
  cases.push_back({"a link to /proc/self/fd/1", tool + "-o '" + link + "' \"$1\"", expected, "",
                   false});
  cases.push_back({"-o - is standard output", tool + "-o - \"$1\"", expected + "\n", "", false});
  cases.push_back({"./- is a file", "cd \"$(dirname \"$2\")\" && " + tool + "-o ./- \"$1\" && "
                       "mv ./- \"$2\"", "", expected, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_own_dev && !own_dev) continue;
    unlink(out.c_str());
    std::vector<std::string> argv = c.needs_own_dev ? with_own_dev(c.command)
                                                    : std::vector<std::string>{"bash", "-c", c.command, "bash"};
    argv.push_back(crid_);
    argv.push_back(out);
    expect_run(run(argv), 0, c.out);
    EXPECT_EQ(read_file(out), c.file);
  }
  // A socket, as a service's standard output.
  RunOptions socket;
  socket.stdout_socket = true;
  expect_run(crid_export({"-o", "/proc/self/fd/1", crid_}, socket), 0, expected);
  expect_run(crid_export({"-o", "/proc/self/fd/9", crid_}), 3, "",
             "crid-export: /proc/self/fd/9: Bad file descriptor\n");
  unlink(out.c_str());
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"abendkrimi.crid", "zur-ausgabe"}));
}

// Runs crid-export -o `output` on `crid` and sends `signal_number` once its
// temporary file appears in `folder`; returns the status it ended with.
int export_interrupted(const std::string& crid, const std::string& output,
                       const std::string& folder, int signal_number) {
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) return -2;
  const std::vector<std::string> argv = tool_command("CRID_EXPORT", CRID_EXPORT_BUILT,
                                                     {"-o", output, crid});
  const pid_t pid = fork();
  if (pid == 0) {
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);  // SIGQUIT leaves no core file.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  bool sent = false, ended = false;
  int status = 0;
  const std::time_t deadline = std::time(nullptr) + 30;
  while (!sent && !ended && std::time(nullptr) < deadline) {
    struct pollfd p = {watch, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      continue;
    }
    alignas(inotify_event) char buf[4096];
    const ssize_t n = read(watch, buf, sizeof buf);
    for (ssize_t at = 0; n > 0 && at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0 && std::strncmp(e->name, ".crid-", 6) == 0) {
        kill(pid, signal_number);
        sent = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(watch);
  if (!ended && !sent) kill(pid, SIGKILL);
  if (!ended) waitpid(pid, &status, 0);
  if (!sent) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// A signal that ends the run while the script is written removes the
// temporary file first; the earlier file stays, and the status is the
// signal's, as before.
TEST_F(OutputE2eTest, SignalsLeaveNothingBehind) {
  CridSpec big = abendkrimi();
  big.epg_long_text = std::string(24 << 20, 'l');
  const std::string crid = dir_.write("gross.crid", crid_bytes(big));
  const std::string out_dir = dir_.file("aus");
  ASSERT_EQ(mkdir(out_dir.c_str(), 0755), 0);
  const std::string out = dir_.write("aus/krimi.sh", "alt\n");
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(s));
    EXPECT_EQ(export_interrupted(crid, out, out_dir, s), 128 + s);
    EXPECT_EQ(read_file(out), "alt\n");
    EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"krimi.sh"});
  }
}

// A file-size limit is a failed write: status 3 with its reason, the earlier
// file intact, no temporary file.
TEST_F(OutputE2eTest, FileSizeLimitIsAFailedWrite) {
  CridSpec big = abendkrimi();
  big.epg_long_text = std::string(200000, 'l');
  const std::string crid = dir_.write("gross.crid", crid_bytes(big));
  const std::string out = dir_.write("krimi.sh", "alt\n");
  expect_run(run({"bash", "-c", "ulimit -f 64 && exec " + export_command() + "-o \"$1\" \"$2\"",
                  "bash", out, crid}),
             3, "", "crid-export: " + out + ": File too large\n");
  EXPECT_EQ(read_file(out), "alt\n");
  EXPECT_EQ(names_in(dir_.path()),
            (std::vector<std::string>{"abendkrimi.crid", "gross.crid", "krimi.sh"}));
}

}  // namespace
