// Writing out: every byte of a text through short writes, and an output
// file that gives the caller back its signals.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record/output_file.h"
#include "test_support.h"

namespace {

// After a short write the rest is sent, not the start again: a writer
// blocked on a full pipe is stopped and continued, which ends its write
// early, over and over while the reader drains the pipe slowly.
TEST(OutputTest, WriteAllSendsTheRestAfterAShortWrite) {
  std::string text(4 << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 / 3);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    _exit(write_all(fds[1], text) ? 0 : 1);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (int round = 0;; ++round) {
    if (round % 4 == 0 && round < 2000) {
      usleep(200);  // Lets the pipe fill and the writer block.
      kill(pid, SIGSTOP);
      kill(pid, SIGCONT);
    }
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text) << "the bytes differ";
}

void marker(int) {}

// While an output file is made its handlers stand in for the caller's;
// afterwards every signal has the caller's disposition again (its own
// handler, ignored or the default), the first and last of them too, and
// the caller's signal mask. In a child, so that this process keeps its
// own.
TEST(OutputTest, OutputFileGivesBackEverySignalAndTheMask) {
  TempDir dir;
  const std::string path = dir.file("aus.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    void (*const kinds[])(int) = {SIG_IGN, marker, SIG_DFL};
    bool set[NSIG] = {};
    for (int s = 1; s < NSIG; ++s) {
      if (s == SIGKILL || s == SIGSTOP) continue;
      struct sigaction a {};
      a.sa_handler = kinds[s % 3];
      set[s] = sigaction(s, &a, nullptr) == 0;
    }
    sigset_t mask, after;
    sigemptyset(&mask);
    sigaddset(&mask, SIGUSR2);
    sigaddset(&mask, SIGTERM);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    OutputFile file;
    if (!file.open(path) || !file.write("x") || !file.finish()) _exit(200);
    for (int s = 1; s < NSIG; ++s) {
      struct sigaction now {};
      if (set[s] && (sigaction(s, nullptr, &now) != 0 || now.sa_handler != kinds[s % 3])) {
        _exit(s);
      }
    }
    sigprocmask(SIG_SETMASK, nullptr, &after);
    for (int s = 1; s < NSIG; ++s) {
      if (sigismember(&mask, s) != sigismember(&after, s)) _exit(100 + s);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "200: the write failed; 1-99: that signal's "
                                       "disposition; 100 + N: signal N in the mask";
  EXPECT_EQ(read_file(path), "x");
}

// While it is written, a new file stands in its folder as ".crid-" and six
// letters or digits, as the manual says.
TEST(OutputTest, TemporaryNamesAreSixLettersOrDigits) {
  TempDir dir;
  for (int k = 0; k < 300; ++k) {
    OutputFile file;
    ASSERT_TRUE(file.open(dir.file("aus.txt")));
    const std::vector<std::string> names = names_in(dir.path());
    ASSERT_EQ(names.size(), 1u);
    const std::string& name = names[0];
    EXPECT_EQ(name.size(), 12u) << name;
    EXPECT_EQ(name.compare(0, 6, ".crid-"), 0) << name;
    for (std::size_t at = 6; at < name.size(); ++at) {
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(name[at])) != 0) << name;
    }
  }
  EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
