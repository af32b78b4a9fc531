// crid-export -o in the places a user trusts it: shared sticky folders,
// descriptors the caller opened, and runs ended by a signal or a file-size
// limit. CRID_EXPORT and CRID_WRAPPER select another build to test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "example_recordings.h"
#include "present/charset.h"
#include "present/json.h"
#include "record/crid_record.h"
#include "test_support.h"

namespace {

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

// A link is judged wherever it stands in a path, not only at its end: in a
// folder others may write to (sticky or group-writable), another user's
// link as a middle part is refused, for the output, for a crid file read by
// either tool, and for a document's folder; the caller's own is followed.
TEST_F(OutputE2eTest, LinksAsMiddlePartsAreJudged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  const std::string only_root = dir_.file("nur-root");
  ASSERT_EQ(mkdir(only_root.c_str(), 0700), 0);
  const std::string victim = dir_.write("nur-root/opfer.sh", "alt\n");
  CridSpec secret = abendkrimi();
  secret.title = "Geheim";
  dir_.write("nur-root/geheim.crid", crid_bytes(secret));
  // Shared folders, and another user's own folder, where that user's
  // links would lend root's rights to them.
  for (const mode_t folder_mode : {01777, 02775, 03777, 0755}) {
    SCOPED_TRACE(folder_mode);
    TempDir place;
    const std::string shared = place.file("geteilt");
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), folder_mode), 0);
    if (folder_mode == 0755) {
      ASSERT_EQ(chown(shared.c_str(), kNobody, kNobody), 0);
    }
    for (const std::string name : {"berichte", "ein"}) {
      ASSERT_EQ(symlink(only_root.c_str(), (shared + "/" + name).c_str()), 0);
      ASSERT_EQ(lchown((shared + "/" + name).c_str(), kNobody, kNobody), 0);
    }
    const std::string out = shared + "/berichte/opfer.sh";
    const std::string in = shared + "/ein/geheim.crid";
    expect_run(run_tool(kExport, {"-o", out, crid_}, kUtc), 3, "", "crid-export: " + out + ": Permission denied\n");
    expect_run(run_tool(kExport, {"--json", in}, kUtc), 3, "{\"filename\": \"" + in + "\", \"error\": \"Permission denied\"}\n",
               "crid-export: " + in + ": Permission denied\n");
    expect_run(run_tool(kReport, {in}, kUtc), 3, "",
               "crid-report: " + in + ": Permission denied\n");
    expect_run(run_tool(kExport, {"--nfo", "--beside", in}, kUtc), 3, "", "crid-export: " + in + ": Permission denied\n");
    EXPECT_EQ(read_file(victim), "alt\n");
    EXPECT_EQ(names_in(only_root), (std::vector<std::string>{"geheim.crid", "opfer.sh"}));
    // The caller's own link there is followed.
    const std::string mine = shared + "/meins";
    ASSERT_EQ(symlink(only_root.c_str(), mine.c_str()), 0);
    expect_run(run_tool(kExport, {"-o", mine + "/opfer.sh", crid_}, kUtc), 0, "");
    EXPECT_EQ(read_file(victim), script());
    ASSERT_TRUE(TempDir::write_file(victim, "alt\n"));
  }
}

// -o names another process's descriptor: written, appended, only where
// that descriptor is open for writing; one open only for reading is not
// turned into a write by the caller's rights.
TEST_F(OutputE2eTest, AnotherProcesssDescriptorOnlyWhereItWrites) {
  const std::string readonly = dir_.write("nur-lesen", "alt\n");
  const std::string appended = dir_.write("anhaengen", "alt\n");
  // The shell holds the descriptors; the tool, its child, is another process.
  const RunResult r = run({"bash", "-c",
                           "exec 3<\"$1\" 4>>\"$2\"; " + tool_words(kExport) +
                               "-o /proc/$$/fd/3 \"$3\"; echo \"3: $?\"; " + tool_words(kExport) +
                               "-o /proc/$$/fd/4 \"$3\"; echo \"4: $?\"",
                           "bash", readonly, appended, crid_});
  EXPECT_EQ(r.out, "3: 3\n4: 0\n");
  EXPECT_NE(r.err.find(": not open for writing\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(readonly), "alt\n");
  EXPECT_EQ(read_file(appended), "alt\n" + script());
}

// A descriptor open for writing, held by another user's process, is
// written only where that user may write the file itself (by its owner's
// bit where the file is theirs, its group's where the group is theirs, or
// anyone's): root does not write it for them, as a process that swaps its
// descriptors between the two could make it. A pipe is anyone's to write
// whose descriptor it is, and root's own process may write any file.
TEST_F(OutputE2eTest, AnotherUsersDescriptorByTheFilesBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a descriptor to another user";
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool written;
    bool pipe = false;     // A pipe of root's in place of the file.
    int process = 65534;   // Whose process holds the descriptor.
    bool uid_name = false; // The process named "Uid:\t0\t0\t0\t0", which its
                           // status shows on the line before its own Uid.
  };
  const Case cases[] = {
      {"root's alone", 0, 0, 0644, false},
      {"root's, the user's group may read it", 0, 65534, 0640, false},
      {"root's, the user's group may write it", 0, 65534, 0660, true},
      {"root's, its group, not the user's, may write it", 0, 0, 0660, false},
      {"the user's, who may only read it", 65534, 0, 0460, false},
      {"the user's, who may write it", 65534, 0, 0600, true},
      {"root's, others may write it", 0, 0, 0602, true},
      {"a pipe", 0, 0, 0600, true, true},
      {"the user's, read-only, held by root's process", 65534, 65534, 0444, true, false, 0},
      {"root's alone, the process named as root's Uid", 0, 0, 0600, false, false, 65534, true},
  };
  const std::string uid_name = dir_.file("Uid:\t0\t0\t0\t0");
  ASSERT_EQ(symlink("/bin/sleep", uid_name.c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir_.write("fremd", "alt\n");
    ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    // The pipe's write end is left open across exec for the shell to take.
    int ends[2] = {-1, -1};
    if (c.pipe) {
      ASSERT_EQ(pipe(ends), 0);
      ASSERT_EQ(fcntl(ends[0], F_SETFD, FD_CLOEXEC), 0);
      ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    }
    const std::string open_4 = c.pipe ? "exec 4>&" + std::to_string(ends[1]) : "exec 4>>\"$1\"";
    const RunResult r = run(
        {"bash", "-c",
         open_4 + "; setpriv --reuid=$3 --regid=$3 --clear-groups \"$4\" 20 & p=$!; "
         "exec 4>&-; sleep 0.3; " + tool_words(kExport) + "-o /proc/$p/fd/4 \"$2\"; echo \"$?\"; "
         "kill $p",
         "bash", file, crid_, std::to_string(c.process), c.uid_name ? uid_name : "sleep"});
    EXPECT_EQ(r.out, c.written ? "0\n" : "3\n") << r.err;
    EXPECT_EQ(r.err.find(": not open for writing\n") != std::string::npos, !c.written) << r.err;
    if (c.pipe) {
      close(ends[1]);
      std::string got(1 << 16, '\0');
      const ssize_t n = read(ends[0], &got[0], got.size());
      close(ends[0]);
      got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      EXPECT_EQ(got, script());
    }
    EXPECT_EQ(read_file(file), c.written && !c.pipe ? "alt\n" + script() : "alt\n");
  }
}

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
  // A shared folder of the other user's: their file is the folder owner's,
  // but root follows no link but its own.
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
  // Writable by a group, sticky or not: shared too, the link is refused.
  const std::string group_only = dir_.file("gruppe");
  ASSERT_EQ(mkdir(group_only.c_str(), 0775), 0);
  ASSERT_EQ(chmod(group_only.c_str(), 01775), 0);
  const std::string group_target = dir_.write("gruppen-ziel.sh", "alt\n");
  const std::string group_link = group_only + "/link.sh";
  ASSERT_EQ(symlink(group_target.c_str(), group_link.c_str()), 0);
  ASSERT_EQ(lchown(group_link.c_str(), kNobody, kNobody), 0);
  // Not shared: the other user's script stays theirs.
  const std::string elsewhere = dir_.write("fremd.sh", "alt\n");
  ASSERT_EQ(chmod(elsewhere.c_str(), 0640), 0);
  ASSERT_EQ(chown(elsewhere.c_str(), kNobody, kNobody), 0);
  // The caller's own, of another group: the group stays. Another's, of
  // the caller's group: the owner stays.
  const std::string grouped = dir_.write("gruppe.sh", "alt\n");
  ASSERT_EQ(chown(grouped.c_str(), 0, kNobody), 0);
  const std::string owned = dir_.write("besitz.sh", "alt\n");
  ASSERT_EQ(chown(owned.c_str(), kNobody, 0), 0);

  struct Case {
    std::string output;
    int status;
    std::string err;
  };
  for (const Case& c : {Case{their_link, 3, "crid-export: " + their_link + ": Permission denied\n"},
                        Case{their_file, 3, "crid-export: " + their_file + ": Permission denied\n"},
                        Case{my_link, 0, ""},
                        Case{owner_link, 3, "crid-export: " + owner_link + ": Permission denied\n"},
                        Case{owner_file, 0, ""},
                        Case{elsewhere, 0, ""},
                        Case{group_link, 3, "crid-export: " + group_link + ": Permission denied\n"},
                        Case{grouped, 0, ""},
                        Case{owned, 0, ""}}) {
    SCOPED_TRACE(c.output);
    expect_run(run_tool(kExport, {"-o", c.output, crid_}, kUtc), c.status, "", c.err);
  }
  EXPECT_EQ(read_file(crontab), "alt\n");
  EXPECT_EQ(read_file(their_file), "fremd\n");
  EXPECT_EQ(stat_of(their_file).st_uid, static_cast<uid_t>(kNobody));
  EXPECT_EQ(read_file(my_target), expected);
  EXPECT_EQ(read_file(owner_target), "alt\n");
  EXPECT_EQ(read_file(owner_file), expected);
  EXPECT_EQ(read_file(group_target), "alt\n");
  EXPECT_EQ(stat_of(owner_file).st_uid, 0u);  // The caller's, in a shared folder,
  EXPECT_EQ(stat_of(owner_file).st_mode & 07777, 0644u);
  EXPECT_EQ(read_file(elsewhere), expected);
  EXPECT_EQ(stat_of(elsewhere).st_uid, static_cast<uid_t>(kNobody));  // elsewhere theirs.
  EXPECT_EQ(stat_of(elsewhere).st_gid, static_cast<gid_t>(kNobody));
  EXPECT_EQ(stat_of(elsewhere).st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(grouped), expected);
  EXPECT_EQ(stat_of(grouped).st_uid, 0u);
  EXPECT_EQ(stat_of(grouped).st_gid, static_cast<gid_t>(kNobody));
  EXPECT_EQ(read_file(owned), expected);
  EXPECT_EQ(stat_of(owned).st_uid, static_cast<uid_t>(kNobody));
  EXPECT_EQ(stat_of(owned).st_gid, 0u);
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
  const std::string tool = tool_words(kExport);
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
  // A path is judged by what it is: without the link, /dev/stdout is a
  // file like any other; however /proc is spelled, a descriptor entry of
  // this process is written through; /dev/fd/01 is no entry the kernel has.
  cases.push_back({"/dev/stdout where no such link is", "rm /dev/stdout && " + tool +
                       "-o /dev/stdout \"$1\" && test -f /dev/stdout && mv /dev/stdout \"$2\"",
                   "", expected, true});
  cases.push_back({"/proc//self/fd/1 appended to", "echo alt > \"$2\"; " + tool +
                       "-o /proc//self/fd/1 \"$1\" >> \"$2\"", "", "alt\n" + expected, false});
  cases.push_back({"a descriptor of two digits, /proc/self/fd/10, appended to",
                   "echo alt > \"$2\"; " + tool + "-o /proc/self/fd/10 \"$1\" 10>> \"$2\"", "",
                   "alt\n" + expected, false});
  cases.push_back({"/proc/self/../self/fd/1 appended to", "echo alt > \"$2\"; " + tool +
                       "-o /proc/self/../self/fd/1 \"$1\" >> \"$2\"", "", "alt\n" + expected,
                   false});
  cases.push_back({"the calling shell's /proc/PID/fd/1 is appended to, not truncated",
                   "echo alt > \"$2\"; exec >> \"$2\"; " + tool +
                       "-o /proc/$$/fd/1 \"$1\"; status=$?; echo foot; exit $status",
                   "", "alt\n" + expected + "foot\n", false});
  cases.push_back({"/proc/../ leads to a plain file, replaced",
                   "echo alt > \"$2\"; " + tool + "-o \"/proc/..$2\" \"$1\" && test ! -L \"$2\"",
                   "", expected, false});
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
  // Standard error as the output stays open for what is said after it.
  const std::string cut = dir_.write("kurz.crid", read_file(crid_).substr(0, 60));
  const std::string cut_out = dir_.file("kurz.sh");
  const RunResult alone = run_tool(kExport, {"-o", cut_out, cut}, kUtc);
  ASSERT_EQ(alone.status, 4);
  expect_run(run({"bash", "-c", tool + "-o /proc/self/fd/2 \"$1\" 2> \"$2\"; echo $?", "bash", cut, out}),
             0, "4\n");
  EXPECT_EQ(read_file(out), read_file(cut_out) + alone.err);
  ASSERT_EQ(unlink(cut.c_str()), 0);
  ASSERT_EQ(unlink(cut_out.c_str()), 0);
  // A socket, as a service's standard output.
  RunOptions socket;
  socket.stdout_socket = true;
  expect_run(run_tool(kExport, {"-o", "/proc/self/fd/1", crid_}, kUtc, socket), 0, expected);
  // So is the entry of this process's thread, and that of a procfs
  // mounted elsewhere.
  expect_run(run({"bash", "-c", "exec " + tool + "-o /proc/$$/task/$$/fd/1 \"$1\"", "bash", crid_},
                 socket),
             0, expected);
  if (own_dev) {
    std::vector<std::string> elsewhere = with_own_dev(
        "mkdir /dev/proc && mount -t proc crid-proc /dev/proc && exec " + tool +
        "-o /dev/proc/self/fd/1 \"$1\"");
    elsewhere.push_back(crid_);
    expect_run(run(elsewhere, socket), 0, expected);
  }
  // A descriptor that is not open has no entry.
  for (const std::string unopened : {"/proc/self/fd/9", "/proc/self/fd/999999999"}) {
    expect_run(run_tool(kExport, {"-o", unopened, crid_}, kUtc), 3, "",
               "crid-export: " + unopened + ": No such file or directory\n");
  }
  // Another process's socket cannot be opened through its entry: the
  // open's own reason.
  if (std::getenv("CRID_EXPORT") == nullptr) {
    std::vector<std::string> argv = {
        "python3", "-c",
        "import socket, subprocess, sys\n"
        "a, b = socket.socketpair()\n"
        "p = subprocess.Popen(['sleep', '20'], pass_fds=[a.fileno()])\n"
        "entry = '/proc/%d/fd/%d' % (p.pid, a.fileno())\n"
        "r = subprocess.run(sys.argv[1:-1] + ['-o', entry, sys.argv[-1]], stderr=subprocess.PIPE)\n"
        "p.kill()\n"
        "sys.stdout.write('%d %s' % (r.returncode, r.stderr.decode().replace(entry, 'ENTRY')))"};
    for (const std::string& word : tool_command(kExport, {crid_})) argv.push_back(word);
    expect_run(run(argv), 0, "3 crid-export: ENTRY: No such device or address\n");
  }
  // Of many files, none is read when the output cannot be written.
  expect_run(run_tool(kExport, {"--json", "-o", "/proc/self/fd/9", crid_, dir_.file("fehlt.crid")}, kUtc), 3,
             "", "crid-export: /proc/self/fd/9: No such file or directory\n");
  // Standard input is a descriptor too, one open only for reading.
  expect_run(run_tool(kExport, {"-o", "/proc/self/fd/0", crid_}, kUtc, stdin_from("")), 3, "",
             "crid-export: /proc/self/fd/0: not open for writing\n");
  expect_run(run_tool(kExport, {"-o", "/proc/self/fd/", crid_}, kUtc), 3, "",
             "crid-export: /proc/self/fd/: Is a directory\n");
  // A number the kernel does not write so names no descriptor; nor does
  // a file of procfs that is not one: each is a file to be replaced, in a
  // folder where no file can be made.
  for (const std::string odd : {"/proc/self/fd/01", "/proc/self/fd/+1", "/proc/self/fd/1000000000",
                                "/proc/self/comm", "/proc/self/fdinfo/1"}) {
    SCOPED_TRACE(odd);
    const RunResult r = run_tool(kExport, {"-o", odd, crid_}, kUtc);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.compare(0, 14 + odd.size(), "crid-export: " + odd + ":"), 0) << r.err;
    EXPECT_EQ(r.err.find("Bad file descriptor"), std::string::npos) << r.err;
  }
  // A folder PID/fd outside procfs is a folder like any other.
  {
    ASSERT_EQ(mkdir(dir_.file("1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir_.file("1/fd").c_str(), 0755), 0);
    const std::string plain = dir_.file("1/fd/3");
    expect_run(run_tool(kExport, {"-o", plain, crid_}, kUtc), 0, "");
    EXPECT_EQ(read_file(plain), script());
    ASSERT_EQ(run({"rm", "-r", dir_.file("1")}).status, 0);
  }
  // A number in a folder that is not there.
  {
    const std::string missing = dir_.file("fehlt/1");
    expect_run(run_tool(kExport, {"-o", missing, crid_}, kUtc), 3, "",
               "crid-export: " + missing + ": No such file or directory\n");
  }
  unlink(out.c_str());
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"abendkrimi.crid", "zur-ausgabe"}));
}

// A path that ends in a slash names a folder: a file there, or nothing,
// is no output, no crid file and no place for a document beside it; only
// a folder is listed.
TEST_F(OutputE2eTest, ATrailingSlashNamesAFolder) {
  const std::string out = dir_.write("aus.sh", "alt\n");
  ASSERT_EQ(mkdir(dir_.file("ordner").c_str(), 0755), 0);
  dir_.write("ordner/krimi.crid", read_file(crid_));
  const std::string file = crid_ + "/", missing = dir_.file("neu") + "/";
  const std::string not_folder = reason(ENOTDIR), no_such = reason(ENOENT);
  struct Case {
    const Tool& tool;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {kExport, {"-o", out + "/", crid_}, 3, "", out + "/: " + not_folder},
      {kExport, {"-o", missing, crid_}, 3, "", missing + ": " + no_such},
      {kExport, {"--json", "--fields=title", file}, 2,
       "{\"filename\": \"" + file + "\", \"error\": \"" + not_folder + "\"}\n",
       file + ": " + not_folder},
      {kExport, {"--list", file}, 2, "", file + ": " + not_folder},
      {kExport, {"--nfo", "--beside", file}, 2, "", file + ": " + not_folder},
      {kExport, {"--format=%{title}\\n", dir_.file("ordner/")}, 0, "Abendkrimi\n", ""},
      {kReport, {file}, 2, "Die Aufnahme \"" + file + "\" konnte nicht gefunden werden!\n", ""},
  };
  for (const Case& c : cases) {
    std::string words = c.tool.name;
    for (const std::string& a : c.args) words += " " + a;
    SCOPED_TRACE(words);
    expect_run(run_tool(c.tool, c.args, kUtc), c.status, c.out,
               c.err.empty() ? "" : std::string(c.tool.name) + ": " + c.err + "\n");
  }
  EXPECT_EQ(read_file(out), "alt\n");
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"abendkrimi.crid", "aus.sh", "ordner"}));
  EXPECT_EQ(names_in(dir_.file("ordner")), std::vector<std::string>{"krimi.crid"});
}

// Where -o follows links and where it stops: exactly 40 links are followed
// and the 41st is a loop, at a path's end or in its middle, none of them
// keeping a descriptor; a link that may not be read, a target longer than
// any first guess, a path below a file, a name too long in a folder the
// caller may not write, and a socket, each with its own reason.
TEST_F(OutputE2eTest, LinksAndTheirLimits) {
  const std::string expected = script();
  const std::string chain = dir_.file("kette");
  ASSERT_EQ(mkdir(chain.c_str(), 0755), 0);
  const std::string end = dir_.write("kette/ende.sh", "alt\n");
  // link0 -> link1 -> ... -> link40 -> ende.sh: from link1, 40 links.
  for (int k = 40; k >= 0; --k) {
    const std::string target = k == 40 ? "ende.sh" : "l" + std::to_string(k + 1);
    ASSERT_EQ(symlink(target.c_str(), (chain + "/l" + std::to_string(k)).c_str()), 0);
  }
  expect_run(run_tool(kExport, {"-o", chain + "/l1", crid_}, kUtc), 0, "");
  EXPECT_EQ(read_file(end), expected);
  expect_run(run_tool(kExport, {"-o", chain + "/l0", crid_}, kUtc), 3, "",
             "crid-export: " + chain + "/l0: " + reason(ELOOP) + "\n");
  // So too as folders in the middle of a path (o40 is the chain's own
  // folder), each link let go once followed: a dozen descriptors do.
  ASSERT_TRUE(TempDir::write_file(end, "alt\n"));
  for (int k = 40; k >= 0; --k) {
    const std::string target = k == 40 ? "." : "o" + std::to_string(k + 1);
    ASSERT_EQ(symlink(target.c_str(), (chain + "/o" + std::to_string(k)).c_str()), 0);
  }
  for (const std::string first : {"o1", "o0"}) {
    SCOPED_TRACE(first);
    const std::string via = chain + "/" + first + "/ende.sh";
    expect_run(run({"bash", "-c", "ulimit -n 12 && exec " + tool_words(kExport) + "-o \"$1\" \"$2\"",
                    "bash", via, crid_}),
               first == "o1" ? 0 : 3, "",
               first == "o1" ? "" : "crid-export: " + via + ": " + reason(ELOOP) + "\n");
    EXPECT_EQ(read_file(end), expected);
  }
  // And a crid file read through as many links at its end.
  for (int k = 40; k >= 1; --k) {
    const std::string target = k == 40 ? "../abendkrimi.crid" : "c" + std::to_string(k + 1);
    ASSERT_EQ(symlink(target.c_str(), (chain + "/c" + std::to_string(k)).c_str()), 0);
  }
  expect_run(run({"bash", "-c", "ulimit -n 12 && exec " + tool_words(kExport) +
                                    "--format='%{title}\\n' \"$1\"",
                  "bash", chain + "/c1"}),
             0, "Abendkrimi\n");
  // A target of 300 bytes: ./././.../ziel.sh.
  std::string long_target;
  while (long_target.size() < 300) long_target += "./";
  long_target += "ziel.sh";
  const std::string far = dir_.file("weit.sh");
  ASSERT_EQ(symlink(long_target.c_str(), far.c_str()), 0);
  expect_run(run_tool(kExport, {"-o", far, crid_}, kUtc), 0, "");
  EXPECT_EQ(read_file(dir_.file("ziel.sh")), expected);
  // Targets of one byte under, at and over a power of two: read whole.
  for (const std::size_t length : {std::size_t{255}, std::size_t{256}, std::size_t{257},
                                   std::size_t{511}, std::size_t{512}}) {
    SCOPED_TRACE(length);
    std::string target;
    while (target.size() + 2 + 7 <= length) target += "./";
    if (target.size() + 7 < length) target += "/";
    target += "ende.sh";
    ASSERT_EQ(target.size(), length);
    const std::string link = dir_.file("genau");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    expect_run(run_tool(kExport, {"-o", link, crid_}, kUtc), 0, "");
    EXPECT_EQ(read_file(dir_.file("ende.sh")), expected);
    ASSERT_EQ(unlink(dir_.file("ende.sh").c_str()), 0);
    ASSERT_EQ(unlink(link.c_str()), 0);
  }
  // Below a regular file; a name too long where the caller may not write.
  const std::string below = crid_ + "/aus.sh";
  expect_run(run_tool(kExport, {"-o", below, crid_}, kUtc), 3, "",
             "crid-export: " + below + ": Not a directory\n");
  const std::string closed = dir_.file("zu");
  ASSERT_EQ(mkdir(closed.c_str(), 0555), 0);
  const std::string too_long = closed + "/" + std::string(300, 'n');
  expect_run(run_tool(kExport, {"-o", too_long, crid_}, kUtc, unprivileged(dir_)), 3,
             "",
             "crid-export: " + too_long + ": " + reason(ENAMETOOLONG) + "\n");
  // A socket: the reason its open gives.
  const std::string socket = dir_.file("sock");
  const int fd = bind_socket(socket);
  ASSERT_GE(fd, 0);
  expect_run(run_tool(kExport, {"-o", socket, crid_}, kUtc), 3, "",
             "crid-export: " + socket + ": No such device or address\n");
  close(fd);
  // A link to what only root may read.
  if (geteuid() == 0 && access("/proc/1/cwd", F_OK) == 0) {
    const std::string guarded = dir_.file("init-cwd");
    ASSERT_EQ(symlink("/proc/1/cwd", guarded.c_str()), 0);
    expect_run(run_tool(kExport, {"-o", guarded, crid_}, kUtc, unprivileged(dir_)),
               3, "", "crid-export: " + guarded + ": Permission denied\n");
  }
}

// JSON goes to standard output in pieces of 64 KiB as the files come. A
// line of exactly 64 KiB is sent before the next file is read, so when
// standard output fails then, that is the one message and the next file's
// warning never comes; with -o, nothing goes to standard output at all.
TEST_F(OutputE2eTest, JsonInPiecesOf64KiB) {
  // A recording whose line, with its line feed, is exactly 65,536 bytes.
  CridSpec big = abendkrimi();
  std::string path = dir_.file("gross.crid");
  auto line_of = [&](std::size_t length) {  // Each 'l' is one byte of JSON.
    big.epg_long_text = std::string(length, 'l');
    TempDir::write_file(path, crid_bytes(big));
    CridRecord r;
    const ReadNote note = r.read_crid_file(path);
    return record_text(JsonWriter(default_charset()), r, note).size();
  };
  const std::size_t guess = line_of(60000);
  ASSERT_EQ(line_of(60000 + 65536 - guess), 65536u);
  const std::string cut = dir_.write("kurz.crid", crid_bytes(abendkrimi()).substr(0, 100));
  const std::string full = dir_.file("voll");
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << "needs root";
  const std::string null = dir_.file("null");
  ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  RunOptions to_full;
  to_full.stdout_path = full;
  expect_run(run_tool(kExport, {"--json", path, cut}, kUtc, to_full), 3, "",
             "crid-export: standard output: No space left on device\n");
  const RunResult whole = run_tool(kExport, {"--json", path, cut}, kUtc);
  EXPECT_EQ(whole.status, 4);
  EXPECT_EQ(whole.out.size(), 65536u + run_tool(kExport, {"--json", cut}, kUtc).out.size());
  const std::string out = dir_.file("alles.json");
  RunResult to_file = run_tool(kExport, {"--json", "-o", out, path, cut}, kUtc);
  EXPECT_EQ(to_file.status, 4);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(read_file(out), whole.out);
  // So too when a failed file's line fills the piece: one that cannot be
  // read, and one that is missing.
  const std::string large = dir_.write("riesig.crid", "");
  ASSERT_EQ(truncate(large.c_str(), (16 << 20) + 1), 0);
  const std::string missing = dir_.file("fehlt.crid");
  for (const auto& failed : {std::make_pair(large, "larger than 16 MiB"),
                             std::make_pair(missing, "No such file or directory")}) {
    SCOPED_TRACE(failed.first);
    const std::size_t error_line = run_tool(kExport, {"--json", failed.first}, kUtc).out.size();
    ASSERT_EQ(line_of(60000 + 65536 - error_line - guess), 65536u - error_line);
    expect_run(run_tool(kExport, {"--json", path, failed.first, missing, cut}, kUtc, to_full), 3, "",
               "crid-export: " + failed.first + ": " + failed.second + "\n" +
                   "crid-export: standard output: No space left on device\n");
  }
}

// Output goes out in pieces of 64 KiB, not as a whole: a long text in JSON
// and in the .nfo a little past a piece at most (the shim counts each
// write to standard output), and many recordings in every mode of many
// files a piece and one record at most.
TEST_F(OutputE2eTest, OutputGoesOutInPieces) {
  if (!shim_runs("CRID_EXPORT")) {
    GTEST_SKIP() << "no shim for this build";
  }
  const Env o = shimmed("UTC", "largest-write");
  auto largest = [](const RunResult& r, std::size_t& all) {
    std::size_t largest = 0;
    EXPECT_EQ(std::sscanf(r.err.c_str(), "shim: largest write %zu of %zu", &largest, &all), 2)
        << r.err;
    EXPECT_EQ(all, r.out.size());
    return largest;
  };
  CridSpec c = abendkrimi();
  c.epg_long_text.clear();
  for (int k = 0; k < 100000; ++k) c.epg_long_text += "Text & \"mehr\"";
  const std::string long_text = dir_.write("lang.crid", crid_bytes(c));
  for (const std::string mode : {"--json", "--nfo"}) {
    SCOPED_TRACE(mode);
    std::size_t all = 0;
    EXPECT_LE(largest(run_tool(kExport, {mode, long_text}, o), all), 96u * 1024);
    EXPECT_GT(all, 1u << 20);
  }
  std::vector<std::string> files;
  for (int k = 0; k < 4000; ++k) files.push_back(crid_);
  for (const std::string mode : {"--json", "--csv", "--format=%{title} %{epg_long_text}\\n",
                                 "--list"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {mode};
    args.insert(args.end(), files.begin(), files.end());
    std::size_t all = 0;
    EXPECT_LE(largest(run_tool(kExport, args, o), all), 68u * 1024);
    EXPECT_GT(all, 2u * 64 * 1024);
  }
  // And the lines and rows of files that fail.
  const std::vector<std::string> missing(4000, dir_.file("fehlt.crid"));
  for (const std::string mode : {"--json", "--csv"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {mode};
    args.insert(args.end(), missing.begin(), missing.end());
    RunResult r = run_tool(kExport, args, o);
    EXPECT_EQ(r.status, 2);
    r.err = r.err.substr(r.err.rfind("shim: "));  // After a line for each file.
    std::size_t all = 0;
    EXPECT_LE(largest(r, all), 68u * 1024);
    EXPECT_GT(all, 2u * 64 * 1024);
  }
}

// Many inputs that fail, then a good one, under a limit of 12 descriptors:
// none of the failed ones keeps its descriptor.
TEST_F(OutputE2eTest, FailedInputsLeaveNoDescriptorOpen) {
  std::string failing;
  for (int k = 0; k < 12; ++k) {
    const std::string folder = dir_.file("ordner" + std::to_string(k));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    failing += " '" + folder + "' /proc/self/mem";
  }
  const RunResult r = run({"bash", "-c", "ulimit -n 12 && exec " + tool_words(kExport) + "--json" +
                                             failing + " \"$1\" 2>/dev/null",
                           "bash", crid_});
  EXPECT_EQ(r.status, 3);
  const std::size_t last = r.out.rfind('\n', r.out.size() - 2);
  EXPECT_EQ(r.out.compare(last + 1, 14, "{\"filename\": \""), 0);
  EXPECT_NE(r.out.find("\"title\": \"Abendkrimi\"", last), std::string::npos) << r.out;
  // Nor does a document beside its crid file that cannot be written (the
  // shim's full disk).
  if (!shim_runs("CRID_EXPORT")) return;
  std::string crids, expected;
  for (int k = 0; k < 12; ++k) {
    const std::string name = "aufnahme" + std::to_string(k);
    crids += " '" + dir_.write(name + ".crid", crid_bytes(abendkrimi())) + "'";
    expected += "crid-export: " + dir_.file(name + ".nfo") + ": No space left on device\n";
  }
  const RunOptions o = options_in(shimmed("UTC", "write-and-close"));
  expect_run(run({"bash", "-c", "ulimit -n 12 && exec " + tool_words(kExport) + "--nfo --beside" + crids},
                 o),
             3, "", expected);
  // Nor does a look at a document that is there.
  usleep(2100 * 1000);  // The crid files' times settle: the documents are up to date.
  ASSERT_EQ(run({"bash", "-c", "exec " + tool_words(kExport) + "--nfo --beside" + crids}).status, 0);
  std::string current;
  for (int k = 0; k < 12; ++k) {
    current += "crid-export: " + dir_.file("aufnahme" + std::to_string(k) + ".nfo") + ": up to date\n";
  }
  current += "crid-export: 0 written, 12 up to date, 0 kept, 0 failed, 0 incomplete\n";
  expect_run(run({"bash", "-c", "ulimit -n 12 && exec " + tool_words(kExport) + "--nfo --beside --verbose" + crids}),
             0, "", current);
}

// Failures the C library reports, faked by a shim (io_shim.cc): each
// reason is the one of the call that failed first, a write that writes
// nothing is a failure, and an interrupted one is tried again. Only where
// the tools are the host's dynamic programs.
TEST_F(OutputE2eTest, FailedCallsKeepTheirReasons) {
  if (!shim_runs("CRID_EXPORT")) {
    GTEST_SKIP() << "no shim for this build";
  }
  const std::string expected = script();
  const std::string out = dir_.file("aus.sh");
  const std::string full = dir_.file("voll");
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << "needs root";
  const std::string null = dir_.file("null");
  ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  TempDir elsewhere;
  const std::string cut = elsewhere.write("kurz.crid", read_file(crid_).substr(0, 100));
  struct Case {
    std::string mode;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  for (const Case& c : {
           Case{"close-fails", {"-o", out, crid_}, 3, "", "crid-export: " + out + ": Input/output error\n"},
           Case{"close-fails", {"-o", full, crid_}, 3, "",
                "crid-export: " + full + ": No space left on device\n"},
           // A device is written as it is, and its close is checked too.
           Case{"close-fails", {"-o", null, crid_}, 3, "",
                "crid-export: " + null + ": Input/output error\n"},
           Case{"write-and-close", {"-o", out, crid_}, 3, "",
                "crid-export: " + out + ": No space left on device\n"},
           Case{"write-zero", {crid_}, 3, "", "crid-export: standard output: Input/output error\n"},
           Case{"write-eintr", {crid_}, 0, expected + "\n", ""},
           // Made and renamed with the ending signals blocked; the file
           // is then moved away, so that the checks below hold.
           Case{"check-blocked", {"-o", out, crid_}, 0, "", ""},
           // A file that cannot take its mode is none of ours: removed,
           // the signals blocked.
           Case{"check-blocked,fchmod-fails", {"-o", out, crid_}, 3, "",
                "crid-export: " + out + ": Operation not permitted\n"},
           Case{"check-blocked,write-and-close", {"-o", out, crid_}, 3, "",
                "crid-export: " + out + ": No space left on device\n"},
           // The reason of fsync, which failed first, not of close.
           Case{"fsync-fails,close-fails", {"-o", out, crid_}, 3, "",
                "crid-export: " + out + ": No space left on device\n"},
           // A cut crid file whose export fails is not called incomplete too.
           Case{"fsync-fails", {"-o", out, cut}, 3, "",
                "crid-export: " + out + ": No space left on device\n"},
           // Standard output is written, never closed.
           Case{"check-blocked", {"--nfo", crid_}, 0, run_tool(kExport, {"--nfo", crid_}, kUtc).out, ""},
           Case{"check-blocked", {"--json", crid_}, 0, run_tool(kExport, {"--json", crid_}, kUtc).out, ""},
           // A document beside its crid file is put in place as a batch's.
           Case{"check-blocked", {"--nfo", "--beside", crid_}, 0, "", ""},
           Case{"write-eintr", {"--json", crid_, crid_}, 0,
                run_tool(kExport, {"--json", crid_, crid_}, kUtc).out, ""},
       }) {
    SCOPED_TRACE(c.mode + " " + c.args[0]);
    unlink(out.c_str());
    expect_run(run_tool(kExport, c.args, shimmed("UTC", c.mode)), c.status, c.out, c.err);
    if (c.args.size() > 1 && c.args[1] == "--beside") {
      EXPECT_NE(read_file(dir_.file("abendkrimi.nfo")).find("<title>"), std::string::npos);
      unlink(dir_.file("abendkrimi.nfo").c_str());
    }
    if (c.mode == "check-blocked" && c.args[0] == "-o") {
      EXPECT_EQ(read_file(out), expected);
      unlink(out.c_str());
    }
    EXPECT_FALSE(file_exists(out));
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"abendkrimi.crid", "null", "voll"}));
  }
  // After a write that failed, nothing more is written: a listing of three
  // long lines whose first piece is refused.
  std::vector<std::string> listed = {"--list"};
  CridSpec long_title = abendkrimi();
  long_title.title = std::string(40000, 't');
  for (int k = 0; k < 3; ++k) {
    listed.push_back(dir_.write("lang" + std::to_string(k) + ".crid", crid_bytes(long_title)));
  }
  expect_run(run_tool(kExport, listed, shimmed("UTC", "write-zero")), 3, "",
             "crid-export: standard output: Input/output error\n");
  for (std::size_t k = 1; k < listed.size(); ++k) unlink(listed[k].c_str());
  // Nor is any later crid file of a folder read once a write failed: the
  // cut one after them would say so. (A listing is sorted, so it is
  // written once all are read.)
  ASSERT_EQ(mkdir(dir_.file("lang").c_str(), 0755), 0);
  for (int k = 0; k < 3; ++k) dir_.write("lang/" + std::to_string(k) + ".crid", crid_bytes(long_title));
  dir_.write("lang/9.crid", crid_bytes(long_title).substr(0, 60));
  for (const char* mode : {"--json", "--format=%{title}\\n"}) {
    SCOPED_TRACE(mode);
    expect_run(run_tool(kExport, {mode, dir_.file("lang")}, shimmed("UTC", "write-zero")), 3, "",
               "crid-export: standard output: Input/output error\n");
  }
  ASSERT_EQ(run({"rm", "-r", dir_.file("lang")}).status, 0);
  ASSERT_TRUE(TempDir::write_file(out, "alt\n"));
  // Another file put in the new file's place before the rename, as another
  // user of the folder may, is not put in place: the earlier file stays,
  // and the two files are left where that user put them, the other's at
  // the new file's name, .crid- and six letters or digits.
  expect_run(run_tool(kExport, {"-o", out, crid_}, shimmed("UTC", "temps-swapped")), 3, "",
             "crid-export: " + out +
                 ": replaced by another file while it was written; nothing put in place\n");
  EXPECT_EQ(read_file(out), "alt\n");
  std::vector<std::string> left;
  for (const std::string& name : names_in(dir_.path())) {
    if (name.compare(0, 6, ".crid-") != 0) continue;
    const bool made_name = name.size() == 12 && std::all_of(name.begin() + 6, name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
    left.push_back(read_file(dir_.file(name)) == "fremd\n" && made_name ? "theirs"
                   : name.back() == '~'                                ? "moved"
                                                                       : name);
    unlink(dir_.file(name).c_str());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"moved", "theirs"}));
  // Interrupted writes to the output file are tried again: all of it lands.
  expect_run(run_tool(kExport, {"-o", out, crid_}, shimmed("UTC", "write-eintr")), 0, "");
  EXPECT_EQ(read_file(out), expected);
  // Standard input closed and /dev/null not to be had: the report is still
  // written.
  const RunResult r = run_tool(kReport, {crid_}, shimmed("UTC", "no-dev-null"), stdin_closed());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string title = "Titel           : Abendkrimi\n";
  EXPECT_EQ(r.out.compare(0, title.size(), title), 0) << r.out;
}

// Runs crid-export -o `output` on `crid` and sends `signal_number` once its
// temporary file appears in `folder`, the signal ignored in the child when
// `ignored`; returns the status it ended with.
int export_interrupted(const std::string& crid, const std::string& output,
                       const std::string& folder, int signal_number, bool ignored = false) {
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) return -2;
  const std::vector<std::string> argv = tool_command(kExport,
                                                     {"-o", output, crid});
  const pid_t pid = fork();
  if (pid == 0) {
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);  // SIGQUIT and the crashing ones leave no core file.
    signal(signal_number, ignored ? SIG_IGN : SIG_DFL);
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

// Every signal that would end the run while the script is written removes
// the temporary file first; the earlier file stays, and the status is the
// signal's, as before. A signal the caller ignores stays ignored.
TEST_F(OutputE2eTest, SignalsLeaveNothingBehind) {
  CridSpec big = abendkrimi();
  big.epg_long_text = std::string(15 << 20, 'l');
  const std::string crid = dir_.write("gross.crid", crid_bytes(big));
  const std::string out_dir = dir_.file("aus");
  ASSERT_EQ(mkdir(out_dir.c_str(), 0755), 0);
  const std::string out = dir_.write("aus/krimi.sh", "alt\n");
  std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                              SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
                              SIGTRAP};
  // qemu-user takes these for its own when they come from outside (the
  // crashing ones end the emulator, SIGSEGV and SIGBUS now and then before
  // the program's handler runs; the real-time ones are numbered apart for
  // the guest), so only a native run can tell.
  const char* wrapper = std::getenv("CRID_WRAPPER");
  if (!(wrapper && *wrapper)) {
    signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGRTMIN,
                                   SIGRTMIN + 1, SIGRTMAX});
  }
  for (const int s : signals) {
    SCOPED_TRACE(strsignal(s));
    EXPECT_EQ(export_interrupted(crid, out, out_dir, s), 128 + s);
    EXPECT_EQ(read_file(out), "alt\n");
    EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"krimi.sh"});
  }
  // Ignored by the caller: the export goes on and replaces the file.
  EXPECT_EQ(export_interrupted(crid, out, out_dir, SIGUSR1, true), 0);
  CridRecord r;
  r.read_crid_file(crid);
  EXPECT_TRUE(read_file(out) == r.shell_script_text());
  EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"krimi.sh"});
}

// A file-size limit is a failed write: status 3 with its reason, the earlier
// file intact, no temporary file.
TEST_F(OutputE2eTest, FileSizeLimitIsAFailedWrite) {
  CridSpec big = abendkrimi();
  big.epg_long_text = std::string(200000, 'l');
  const std::string crid = dir_.write("gross.crid", crid_bytes(big));
  const std::string out = dir_.write("krimi.sh", "alt\n");
  expect_run(run({"bash", "-c", "ulimit -f 64 && exec " + tool_words(kExport) + "-o \"$1\" \"$2\"",
                  "bash", out, crid}),
             3, "", "crid-export: " + out + ": File too large\n");
  EXPECT_EQ(read_file(out), "alt\n");
  EXPECT_EQ(names_in(dir_.path()),
            (std::vector<std::string>{"abendkrimi.crid", "gross.crid", "krimi.sh"}));
}

// Standard error closed at the start: the messages of the files that fail
// go nowhere, never into -o's file, which holds what it holds when
// standard error is open.
TEST_F(OutputE2eTest, ClosedStandardErrorPutsNothingIntoTheOutput) {
  const std::string missing = dir_.file("fehlt.crid");
  const std::string other = dir_.write("sommerfest.crid", crid_bytes(sommerfest()));
  ASSERT_EQ(mkdir(dir_.file("ein").c_str(), 0755), 0);
  const std::string out = dir_.file("ein/aus");
  const std::string open_err = dir_.file("aus-offen");
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"--json"}, {"--csv"}, {"--list"}, {"--format=%{title}\\n"},
        {"--json", "--fields=filename,title"}}) {
    SCOPED_TRACE(mode[0]);
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"-o", open_err, missing, crid_, missing, other});
    const RunResult seen = run_tool(kExport, args, kUtc);
    EXPECT_EQ(seen.status, 2);
    EXPECT_NE(seen.err, "");
    // A folder below the working one: its walk leaves descriptor 2 free
    // for the new file, which would take it were it closed.
    args[mode.size() + 1] = "ein/aus";
    std::vector<std::string> argv = {"bash", "-c", "cd \"$1\" && shift && " + tool_words(kExport) +
                                                       "\"$@\" 2>&-",
                                     "bash", dir_.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    expect_run(run(argv), 2, "");
    EXPECT_EQ(read_file(out), read_file(open_err));
    EXPECT_EQ(read_file(out).find("crid-export"), std::string::npos) << read_file(out);
  }
}

// With standard input closed and no /dev/null to fill its place (a pipe
// holds it instead), a run is as with it: a crid file read and a document
// written and looked at, -o's file too, and nothing left behind.
TEST_F(OutputE2eTest, StandardInputClosedWithoutDevNull) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  const Env o_env = shimmed("UTC", "no-dev-null");
  RunOptions o;
  o.close_stdin = true;
  const std::string out = dir_.file("aus.sh");
  expect_run(run_tool(kExport, {"-o", out, crid_}, o_env, o), 0, "");
  EXPECT_EQ(read_file(out), script());
  ASSERT_EQ(unlink(out.c_str()), 0);
  const std::string nfo = dir_.file("abendkrimi.nfo");
  usleep(2100 * 1000);  // The crid file's times settle: the document is up to date.
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", crid_}, o_env, o), 0, "",
             "crid-export: " + nfo + ": written\n"
             "crid-export: 1 written, 0 up to date, 0 kept, 0 failed, 0 incomplete\n");
  const std::string made = read_file(nfo);
  EXPECT_EQ(made.compare(0, 5, "<?xml"), 0) << made;
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", crid_}, o_env, o), 0, "",
             "crid-export: " + nfo + ": up to date\n"
             "crid-export: 0 written, 1 up to date, 0 kept, 0 failed, 0 incomplete\n");
  EXPECT_EQ(read_file(nfo), made);
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"abendkrimi.crid", "abendkrimi.nfo"}));
  // Another process's descriptors, written and read through their entries
  // in procfs, and a folder entered through one; the working folder, held
  // for names relative to it.
  const std::string appended = dir_.write("anhaengen", "alt\n");
  const std::string in = dir_.file("ein");
  ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
  RunOptions shell;
  shell.env.push_back("CRID_SHIM=no-dev-null");
  const std::string tool = "LD_PRELOAD=\"$3\" " + tool_words(kExport);
  expect_run(run({"bash", "-c",
                  "exec 4>>\"$1\" 5<\"$2\" 6<\"$4\"; " + tool + "-o /proc/$$/fd/4 \"$2\" 0<&- && " +
                      tool + "--format='%{title}\\n' /proc/$$/fd/5 0<&- && " + tool +
                      "-o /proc/$$/fd/6/aus.sh \"$2\" 0<&- && cd \"$4\" && " + tool +
                      "-o hier.sh \"$2\" 0<&- && " + tool +
                      "--format='%{title}\\n' ../abendkrimi.crid 0<&-",
                  "bash", appended, crid_, CRID_IO_SHIM, in},
                 shell),
             0, "Abendkrimi\nAbendkrimi\n");
  EXPECT_EQ(read_file(appended), "alt\n" + script());
  EXPECT_EQ(read_file(in + "/aus.sh"), script());
  EXPECT_EQ(read_file(in + "/hier.sh"), script());
  // A folder and its subfolder, listed.
  const std::string tree = dir_.file("baum");
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tree + "/unter").c_str(), 0755), 0);
  dir_.write("baum/a.crid", read_file(crid_));
  dir_.write("baum/unter/b.crid", read_file(crid_));
  expect_run(run_tool(kExport, {"--format=%{filename}\n", "-r", tree}, o_env, o), 0,
             tree + "/a.crid\n" + tree + "/unter/b.crid\n");
}

// With standard input and standard error closed and no /dev/null to fill
// their places, no file the tool opens takes them: what it would say goes
// nowhere, never into -o's file, where a script would run it. Standard
// input reads as empty.
TEST_F(OutputE2eTest, MessagesWithStandardErrorClosedGoNowhere) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  const std::string cut = dir_.write("a;touch weh.crid", read_file(crid_).substr(0, 40));
  const std::string json = dir_.file("aus.jsonl"), script = dir_.file("aus.sh");
  RunOptions shell;
  shell.env.push_back("CRID_SHIM=no-dev-null");
  const std::string tool = "LD_PRELOAD=\"$1\" " + tool_words(kExport);
  expect_run(run({"bash", "-c",
                  tool + "--json --fields=title -o \"$2\" \"$4\" \"$5\" fehlt.crid 0<&- 2>&-; echo $?; " +
                      tool + "-o \"$3\" \"$5\" 0<&- 2>&-; echo $?; " + tool +
                      "--json --fields=title - 0<&- 2>&-; echo $?",
                  "bash", CRID_IO_SHIM, json, script, crid_, cut},
                 shell),
             0, "2\n4\n{\"title\": null}\n4\n");
  EXPECT_EQ(read_file(json), "{\"title\": \"Abendkrimi\"}\n{\"title\": null}\n"
                             "{\"filename\": \"fehlt.crid\", \"error\": \"No such file or directory\"}\n");
  EXPECT_EQ(read_file(script) + "\n", run_tool(kExport, {cut}, kUtc).out);
}

// A standard descriptor closed whose place can be held neither by /dev/null
// nor by a pipe ends the run before anything is opened, since a file opened
// then would take its number: one line where standard error is open,
// status 3, nothing written; with all three open the run needs neither.
TEST_F(OutputE2eTest, ClosedDescriptorThatCannotBeHeldEndsTheRun) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  const std::string out = dir_.file("aus.sh");
  const std::string unheld = ": closed, and its place cannot be held: " + reason(EMFILE) + "\n";
  RunOptions shell;
  shell.env.push_back("CRID_SHIM=no-dev-null,no-pipe");
  const std::string preload = "LD_PRELOAD=\"$1\" ";
  expect_run(run({"bash", "-c",
                  preload + tool_words(kExport) + "-o \"$2\" \"$3\" 0<&-; echo $?; " + preload +
                      tool_words(kReport) + "\"$3\" >&-; echo $? >&2; " + preload +
                      tool_words(kExport) + "-o \"$2\" \"$3\" 0<&- 2>&-; echo $?",
                  "bash", CRID_IO_SHIM, out, crid_},
                 shell),
             0, "3\n3\n",
             "crid-export: standard input" + unheld + "crid-report: standard output" + unheld +
                 "3\n");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"abendkrimi.crid"});
  // Two places held by one pipe, with no descriptor free past the three.
  RunOptions one_pipe;
  one_pipe.env.push_back("CRID_SHIM=no-dev-null");
  expect_run(run({"bash", "-c", "exec 0<&- 2>&-; " + with_open_files(3) + preload + "exec " +
                                    tool_words(kExport) + "--version",
                  "bash", CRID_IO_SHIM},
                 one_pipe),
             0, "crid-export " CRID_VERSION "\n");
  expect_run(run_tool(kExport, {"-o", out, crid_}, shimmed("UTC", "no-dev-null,no-pipe")), 0, "");
  EXPECT_EQ(read_file(out), script());
}

// A new file, of -o or beside, is made for its owner alone, whatever mode
// it is given after: nobody else can open it while it is written.
TEST_F(OutputE2eTest, NewFilesAreMadeForTheOwnerAlone) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  const std::string made = "shim: temporary file made with mode 0600\n";
  const std::string open = dir_.write("offen.sh", "alt\n");
  ASSERT_EQ(chmod(open.c_str(), 0666), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", dir_.file("neu.sh"), crid_}, {"-o", open, crid_},
        {"--nfo", "--beside", crid_}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    expect_run(run_tool(kExport, args, shimmed("UTC", "temp-modes")), 0, "", made);
  }
  EXPECT_EQ(stat_of(open).st_mode & 07777, 0666u);
}

// A FIFO named as the output is the one the walk saw: swapped for another,
// which nobody reads, between the look and the open, as another user of
// the folder may, the open still reaches the first and waits on nothing.
TEST_F(OutputE2eTest, FifoSwappedAfterTheLookIsNotOpened) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  const std::string fifo = dir_.file("aus.swapped.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held for reading and writing, so that an open of this one does not wait.
  const int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  RunOptions o;
  o.timeout_seconds = 10;
  expect_run(run_tool(kExport, {"-o", fifo, crid_}, shimmed("UTC", "fifo-swapped"), o), 0, "");
  std::string got(1 << 16, '\0');
  const ssize_t n = read(held, &got[0], got.size());
  close(held);
  got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(got, script());
  EXPECT_EQ(names_in(dir_.path()),
            (std::vector<std::string>{"abendkrimi.crid", "aus.swapped.fifo", "aus.swapped.fifo~"}));
  // Where procfs refuses that open, the FIFO is not opened by its name
  // instead, which another could have swapped meanwhile: the open's reason.
  const std::string other = dir_.file("aus.fifo");
  ASSERT_EQ(mkfifo(other.c_str(), 0600), 0);
  const int reader = open(other.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  expect_run(run_tool(kExport, {"-o", other, crid_}, shimmed("UTC", "proc-fd-refused"), o), 3, "",
             "crid-export: " + other + ": Permission denied\n");
  EXPECT_EQ(read(reader, &got[0], got.size()), -1);
  close(reader);
}

// -o's file, with standard input closed and no /dev/null, is what it is: a
// FIFO is written as it is, and a terminal (the calling shell's) is given
// the text for a terminal, a character that would steer it shown, not sent.
TEST_F(OutputE2eTest, OutputWithStandardInputClosedIsWhatItIs) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  ASSERT_EQ(mkdir(dir_.file("ein").c_str(), 0755), 0);
  const std::string fifo = dir_.file("ein/rohr");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held for reading and writing, so that the tool's open does not wait.
  const int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The working folder held, then ein in its place, then the FIFO.
  RunOptions shell;
  shell.env.push_back("CRID_SHIM=no-dev-null");
  expect_run(run({"bash", "-c", "cd \"$1\" && LD_PRELOAD=\"$2\" exec " + tool_words(kExport) +
                                    "-o ein/rohr \"$3\" 0<&-",
                  "bash", dir_.path(), CRID_IO_SHIM, crid_},
                 shell),
             0, "");
  std::string got(1 << 16, '\0');
  const ssize_t n = read(held, &got[0], got.size());
  close(held);
  got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(got, script());
  // A title in UTF-8 with a character that turns the text around.
  CridSpec turning = abendkrimi();
  turning.title = "\x15Krimi \xE2\x80\xAEgpj.exe";
  const std::string crid = dir_.write("rechts.crid", crid_bytes(turning));
  RunOptions terminal;
  terminal.stdout_terminal = true;
  terminal.env = {"TZ=UTC", "LC_ALL=C.UTF-8", "CRID_SHIM=no-dev-null"};
  // The shell's descriptor: the tool is another process, not exec'd.
  expect_run(run({"bash", "-c", "LD_PRELOAD=\"$2\" " + tool_words(kExport) +
                                    "--format='%{title}\\n' -o /proc/$$/fd/1 \"$1\" 0<&-; "
                                    "status=$?; exit $status",
                  "bash", crid, CRID_IO_SHIM},
                 terminal),
             0, "Krimi <U+202E>gpj.exe\n");
  // The tool's own descriptor 0, the terminal open for reading and writing
  // as a login's standard input is, is a terminal too.
  RunOptions own;
  own.stdout_terminal = true;
  own.env = {"TZ=UTC", "LC_ALL=C.UTF-8"};
  expect_run(run({"bash", "-c", "exec 0<&1; exec " + tool_words(kExport) +
                                    "--format='%{title}\\n' -o /proc/self/fd/0 \"$1\"",
                  "bash", crid},
                 own),
             0, "Krimi <U+202E>gpj.exe\n");
}

// System calls that give less than they should: a write that writes
// nothing is a failed write (EIO, whatever errno an earlier call left);
// each read interrupted once is tried again, of a document's stamp, of
// standard input (16 MiB too, the most it may hold) and of procfs; a
// standard input that cannot be duplicated says why.
TEST_F(OutputE2eTest, CallsThatGiveLessSayWhy) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  const std::string crid = read_file(crid_);
  CridSpec biggest = abendkrimi();
  biggest.epg_long_text = "";
  const std::size_t rest = (16u << 20) - crid_bytes(biggest).size();
  biggest.epg_long_text = std::string(rest, 'l');
  const std::string sixteen = crid_bytes(biggest);
  ASSERT_EQ(sixteen.size(), 16u << 20);
  struct Case {
    const char* what;
    std::string modes;
    std::vector<std::string> args;
    std::string stdin_data;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"a write of nothing", "write-zero", {"--json", "--fields=title", crid_}, "", 3, "",
       "crid-export: standard output: Input/output error\n"},
      {"a write of nothing into -o's file", "write-zero", {"-o", dir_.file("aus.sh"), crid_}, "",
       3, "", "crid-export: " + dir_.file("aus.sh") + ": Input/output error\n"},
      {"standard input read interrupted", "read-eintr", {"--json", "--fields=title", "-"}, crid,
       0, "{\"title\": \"Abendkrimi\"}\n", ""},
      {"a rename into place that fails", "rename-fails", {"-o", dir_.file("aus.sh"), crid_}, "",
       3, "", "crid-export: " + dir_.file("aus.sh") + ": Input/output error\n"},
      {"a crid file read interrupted", "read-eintr", {"--json", "--fields=title", crid_}, "", 0,
       "{\"title\": \"Abendkrimi\"}\n", ""},
      {"16 MiB of standard input read interrupted", "read-eintr",
       {"--json", "--fields=title,epg_long_text_length", "-"}, sixteen, 0,
       "{\"title\": \"Abendkrimi\", \"epg_long_text_length\": " + std::to_string(rest) + "}\n",
       ""},
      {"standard input not to be duplicated", "no-dup-stdin",
       {"--json", "--fields=title", "-", crid_}, crid, 3,
       "{\"filename\": \"-\", \"error\": \"Too many open files\"}\n{\"title\": \"Abendkrimi\"}\n",
       "crid-export: -: Too many open files\n"},
      {"standard input of one file not to be duplicated", "no-dup-stdin", {"-"}, crid, 3, "",
       "crid-export: -: Too many open files\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Env o_env = shimmed("UTC", c.modes);
    RunOptions o;
    o.stdin_pipe = true;
    o.stdin_data = c.stdin_data;
    expect_run(run_tool(kExport, c.args, o_env, o), c.status, c.out, c.err);
  }
  // Temporary names another user made first: a hundred are tried, the
  // last of them taken; where all are another's, nothing is written.
  const std::string out = dir_.file("aus.sh");
  Env taken = shimmed("UTC", "temps-taken");
  taken.vars.push_back("CRID_SHIM_TAKEN=99");
  expect_run(run_tool(kExport, {"-o", out, crid_}, taken), 0, "");
  EXPECT_EQ(read_file(out), script());
  ASSERT_EQ(unlink(out.c_str()), 0);
  taken.vars.back() = "CRID_SHIM_TAKEN=100";
  expect_run(run_tool(kExport, {"-o", out, crid_}, taken), 3, "",
             "crid-export: " + out + ": " + reason(EEXIST) + "\n");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"abendkrimi.crid"});
  // With one descriptor free past the standard three, standard input is
  // still read (an emulator needs descriptors of its own). Those the shell
  // was given past the three are closed first.
  if (std::getenv("CRID_EXPORT") == nullptr) {
    expect_run(run({"bash", "-c",
                    with_open_files(4) + "exec " + tool_words(kExport) + "--json --fields=title -"},
                   stdin_from(crid)),
               0, "{\"title\": \"Abendkrimi\"}\n");
    // The fewest descriptors -o's file and a document beside take, the
    // walk's own let go before: with one fewer, the open that finds none
    // says so.
    ASSERT_EQ(mkdir(dir_.file("d").c_str(), 0755), 0);
    const std::string beside = dir_.write("d/a.crid", crid);
    const std::string json = dir_.file("aus.json"), old = dir_.write("alt.json", "alt\n");
    const std::string none = reason(EMFILE);
    struct Limit {
      int limit;
      std::vector<std::string> args;
      int status;
      std::string err;
    };
    for (const Limit& l : {
             Limit{7, {"--json", "--fields=title", "-o", json, crid_}, 0, ""},
             Limit{7, {"--json", "--fields=title", "-o", old, crid_}, 0, ""},
             Limit{6, {"--json", "--fields=title", "-o", old, crid_}, 3,
                   "crid-export: " + crid_ + ": " + none + "\n"},
             Limit{6, {"--nfo", "--beside", "--verbose", beside}, 0,
                   "crid-export: " + dir_.file("d/a.nfo") + ": written\n"
                   "crid-export: 1 written, 0 up to date, 0 kept, 0 failed, 0 incomplete\n"},
             Limit{5, {"--nfo", "--beside", "--force", "--verbose", beside}, 3,
                   "crid-export: " + dir_.file("d/a.nfo") + ": " + none + "\n"
                   "crid-export: 0 written, 0 up to date, 0 kept, 1 failed, 0 incomplete\n"},
         }) {
      SCOPED_TRACE(std::to_string(l.limit) + " " + l.args[3]);
      expect_run(run({"bash", "-c", with_open_files(l.limit) + "exec " + tool_words(kExport, l.args)}),
                 l.status, "", l.err);
    }
    // A crid file named by its descriptor's entry, its name gone: the
    // procfs check takes no descriptor more.
    const std::string gone = dir_.write("weg.crid", crid);
    expect_run(run({"bash", "-c",
                    with_open_files(6) + "exec 3<\"$1\" && rm \"$1\" && exec " +
                        tool_words(kExport, {"--json", "--fields=title", "/proc/self/fd/3"}),
                    "bash", gone}),
               0, "{\"title\": \"Abendkrimi\"}\n");
    EXPECT_EQ(read_file(json), "{\"title\": \"Abendkrimi\"}\n");
    EXPECT_EQ(read_file(old), "{\"filename\": \"" + crid_ + "\", \"error\": \"" + none + "\"}\n");
    ASSERT_EQ(unlink(json.c_str()), 0);
    ASSERT_EQ(unlink(old.c_str()), 0);
    ASSERT_EQ(unlink(dir_.file("d/a.nfo").c_str()), 0);
    ASSERT_EQ(unlink(beside.c_str()), 0);
    ASSERT_EQ(rmdir(dir_.file("d").c_str()), 0);
  }
  // A crid file cut while it is read, that read interrupted: read to its
  // new end, as a file of that length is, and the run ends.
  {
    const std::string cut = dir_.write("a.crid", crid);
    const std::string hundred = dir_.write("b.crid", crid.substr(0, 100));
    RunOptions o;
    o.timeout_seconds = 10;
    const std::vector<std::string> fields = {"--json", "--fields=title,epg_short_text"};
    std::vector<std::string> args = fields;
    args.push_back(hundred);
    const RunResult as_short = run_tool(kExport, args, kUtc);
    ASSERT_EQ(as_short.status, 4);
    args.back() = cut;
    std::string err = as_short.err;
    err.replace(err.find(hundred), hundred.size(), cut);
    expect_run(run_tool(kExport, args, shimmed("UTC", "cut-on-read"), o), 4, as_short.out, err);
    ASSERT_EQ(unlink(cut.c_str()), 0);
    ASSERT_EQ(unlink(hundred.c_str()), 0);
  }
  // The stamp of a document that is there, read interrupted: up to date.
  const std::string nfo = dir_.file("abendkrimi.nfo");
  usleep(2100 * 1000);  // The crid file's times settle: its document stays up to date.
  ASSERT_EQ(run_tool(kExport, {"--nfo", "--beside", crid_}, kUtc).status, 0);
  const std::string made = read_file(nfo);
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", crid_}, shimmed("UTC", "read-eintr")), 0, "",
             "crid-export: " + nfo + ": up to date\n"
             "crid-export: 0 written, 1 up to date, 0 kept, 0 failed, 0 incomplete\n");
  EXPECT_EQ(read_file(nfo), made);
  // The calling shell's descriptor, its process's status read interrupted.
  const std::string appended = dir_.write("anhaengen", "alt\n");
  // The shell itself runs without the shim; the tool under it.
  RunOptions shell;
  shell.env.push_back("CRID_SHIM=read-eintr");
  const RunResult r = run({"bash", "-c", "exec 4>>\"$1\"; LD_PRELOAD=\"$3\" " + tool_words(kExport) +
                                             "-o /proc/$$/fd/4 \"$2\"",
                           "bash", appended, crid_, CRID_IO_SHIM},
                          shell);
  expect_run(r, 0, "");
  EXPECT_EQ(read_file(appended), "alt\n" + script());
}

// procfs mounted or bound elsewhere (in a mount namespace of the test's
// own) has the same descriptor entries: this process's, also through its
// thread, written in place, nothing truncated; another process's (the
// shell's), also through its thread, appended to.
TEST_F(OutputE2eTest, DescriptorEntriesWhereverProcfsIsMounted) {
  const std::string expected = script();
  // Not on procfs, a link named as a descriptor in a folder fd is a link
  // like any other: followed, and the file at its end replaced.
  ASSERT_EQ(run({"mkdir", "-p", dir_.file("7/fd")}).status, 0);
  const std::string target = dir_.write("ziel.sh", "alt\n");
  ASSERT_EQ(symlink(target.c_str(), dir_.file("7/fd/1").c_str()), 0);
  expect_run(run_tool(kExport, {"-o", dir_.file("7/fd/1"), crid_}, kUtc), 0, "");
  EXPECT_EQ(read_file(target), expected);
  if (run(with_own_dev("true")).status != 0) GTEST_SKIP() << "no mount namespace";
  const std::string tool = tool_words(kExport);
  const std::string out = dir_.file("aus.sh");
  struct Case {
    std::string entry;  // Below the place procfs stands at.
    bool in_place;      // Else appended.
  };
  const Case cases[] = {
      {"self/fd/1", true},          {"thread-self/fd/1", true},
      {"$$/fd/1", false},           {"$$/task/$$/fd/1", false},
  };
  for (const char* place : {"mount -t proc crid-proc /dev/proc", "mount --bind /proc /dev/proc"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(place) + ": " + c.entry);
      // Standard output is `out`, longer than the script, opened for
      // reading and writing at its start: written in place, the script
      // stands over its start and the shell's line after it; appended,
      // the script follows it and the shell's line stands at its start.
      const std::string old(expected.size() + 6, '.');
      ASSERT_TRUE(TempDir::write_file(out, old));
      std::vector<std::string> argv = with_own_dev(
          "mkdir /dev/proc && " + std::string(place) + " || exit 98; exec 1<> \"$2\"; " + tool +
          "-o /dev/proc/" + c.entry + " \"$1\" || exit 97; echo foot");
      argv.push_back(crid_);
      argv.push_back(out);
      expect_run(run(argv), 0, "");
      EXPECT_EQ(read_file(out), c.in_place ? expected + "foot\n." : "foot\n" + old.substr(5) + expected);
    }
  }
}

// Where fstatfs takes no O_PATH descriptor (kernels before 3.12), procfs
// is told by the folder opened for it: a descriptor entry, this process's
// or the calling shell's, is still written through, appended to, not
// followed to its file and that file replaced.
TEST_F(OutputE2eTest, DescriptorEntriesWhereStatfsTakesNoPath) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  const std::string out = dir_.file("aus.sh");
  RunOptions shell;
  shell.env.push_back("CRID_SHIM=no-path-statfs");
  const std::string tool = "LD_PRELOAD=\"$3\" " + tool_words(kExport);
  for (const std::string entry : {"/proc/self/fd/1", "/proc/$$/fd/1"}) {
    SCOPED_TRACE(entry);
    ASSERT_TRUE(TempDir::write_file(out, "alt\n"));
    expect_run(run({"bash", "-c", "exec >> \"$2\"; " + tool + "-o " + entry + " \"$1\"", "bash",
                    crid_, out, CRID_IO_SHIM},
                   shell),
               0, "");
    EXPECT_EQ(read_file(out), "alt\n" + script());
  }
  // A folder named like one, of a user who may not open it for the check
  // (only write into it and enter it): no descriptor entry, its link is
  // followed like any other.
  if (geteuid() != 0) return;
  const std::string fd = dir_.file("fd"), to = dir_.file("nach");
  for (const std::string& folder : {fd, to}) {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(symlink("../nach/aus.json", (fd + "/3").c_str()), 0);
  ASSERT_EQ(lchown((fd + "/3").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(fd.c_str(), 0333), 0);
  // The shim, as the tool, copied where that user may read it.
  const std::string shim = dir_.write("shim.so", read_file(CRID_IO_SHIM));
  const Env env{"UTC", {"LC_ALL=C", "LD_PRELOAD=" + shim, "CRID_SHIM=no-path-statfs"}};
  expect_run(run_tool(kExport, {"--json", "--fields=title", "-o", fd + "/3", crid_}, env,
                      unprivileged(dir_)),
             0, "");
  EXPECT_EQ(read_file(to + "/aus.json"), "{\"title\": \"Abendkrimi\"}\n");
}

// A link that reads as empty leads nowhere (ENOENT); one that cannot be
// read says the reason its read gave; at the end of a path or as a part
// of it, for every way a path is walked. Links directly in the working
// folder, as the shell names them. A link that gives way to a file
// between the open that refused it and the look: the open's reason.
TEST_F(OutputE2eTest, LinksThatCannotBeFollowedSayWhy) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  ASSERT_EQ(symlink("abendkrimi.crid", dir_.file("weg.swapped.crid").c_str()), 0);
  ASSERT_EQ(symlink("leer", dir_.file("leer.crid").c_str()), 0);
  ASSERT_EQ(symlink("kaputt", dir_.file("kaputt.crid").c_str()), 0);
  ASSERT_EQ(symlink("leer", dir_.file("leer-ordner").c_str()), 0);
  ASSERT_EQ(symlink("kaputt", dir_.file("kaputt-ordner").c_str()), 0);
  const std::string missing = reason(ENOENT), io = reason(EIO);
  struct Case {
    std::string args;  // For bash, in the test's folder.
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"-o leer.crid abendkrimi.crid", 3, "leer.crid: " + missing},
      {"-o kaputt.crid abendkrimi.crid", 3, "kaputt.crid: " + io},
      {"-o leer-ordner/aus.sh abendkrimi.crid", 3, "leer-ordner/aus.sh: " + missing},
      {"-o kaputt-ordner/aus.sh abendkrimi.crid", 3, "kaputt-ordner/aus.sh: " + io},
      {"leer.crid", 2, "leer.crid: " + missing},
      {"kaputt.crid", 3, "kaputt.crid: " + io},
      {"--list leer-ordner/x.crid", 2, "leer-ordner/x.crid: " + missing},
      {"--list kaputt-ordner/x.crid", 3, "kaputt-ordner/x.crid: " + io},
      {"--nfo --beside leer.crid", 2, "leer.crid: " + missing},
      {"--nfo --beside kaputt.crid", 3, "kaputt.crid: " + io},
      {"weg.swapped.crid", 3, "weg.swapped.crid: " + reason(ELOOP)},
  };
  const RunOptions o = options_in(shimmed("UTC", "odd-links,link-swapped"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    expect_run(run({"bash", "-c", "cd \"$1\" && exec " + tool_words(kExport) + c.args, "bash",
                    dir_.path()},
                   o),
               c.status, "", "crid-export: " + c.err + "\n");
  }
  EXPECT_EQ(names_in(dir_.path()),
            (std::vector<std::string>{"abendkrimi.crid", "kaputt-ordner", "kaputt.crid",
                                      "leer-ordner", "leer.crid", "weg.swapped.crid"}));
}

// A descriptor entry of an open folder, as a part of a path, is entered as
// the kernel follows it: the folder the descriptor holds, even where its
// path now leads elsewhere (another file system mounted over it, in a
// mount namespace of the test's own); the entry itself is no output.
TEST_F(OutputE2eTest, FolderDescriptorsAreEnteredAsTheyAre) {
  const std::string over = dir_.file("aus");
  ASSERT_EQ(run({"mkdir", "-p", over + "/ordner"}).status, 0);
  dir_.write("aus/ordner/krimi.crid", read_file(crid_));
  const std::string tool = tool_words(kExport);
  const RunResult r = run(
      {"unshare", "-m", "--propagation", "private", "bash", "-c",
       "exec 3< \"$1/ordner\" && mount -t tmpfs crid-over \"$1\" || exit 99; " + tool +
           "-o /proc/$$/fd/3/fremd.sh \"$2\"; echo \"$?\"; " + tool +
           "-o /proc/self/fd/3/selbst.sh \"$2\"; echo \"$?\"; " + tool +
           "--format='%{title}\\n' /proc/$$/fd/3/krimi.crid; echo \"$?\"; " + tool +
           "-o /proc/$$/fd/3 \"$2\"; echo \"$?\"",
       "bash", over, crid_});
  if (r.status == 99) GTEST_SKIP() << "no mount namespace: " << r.err;
  EXPECT_EQ(r.out, "0\n0\nAbendkrimi\n0\n3\n");
  EXPECT_NE(r.err.find(": not open for writing\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(over + "/ordner/fremd.sh"), script());
  EXPECT_EQ(read_file(over + "/ordner/selbst.sh"), script());
}

}  // namespace
