#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected_reports.h"
#include "present/terminal.h"
#include "present/text_out.h"
#include "record/crid_record.h"
#include "record/output_file.h"
#include "test_support.h"

namespace {

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  CridRecord record_;
};

// The report of `r` delivered into the file `path` as -o delivers a text:
// false, errno set, where it could not be.
bool write_report(const CridRecord& r, const std::string& path) {
  OutputFile file;
  if (!file.open(path)) return false;
  TextOut out(file);
  r.put_report(out);
  return out.flush() && file.finish();
}

// Gives `r` the values of the report's example recording.
void fill_example(CridRecord& r) {
  r.title = "Abendjournal";
  r.epg_short_text = "Nachrichten aus der Region";
  r.filename = "/tmp/beispiel.crid";
  r.recording_type = 4;
  r.epg_start_time = 1199304900;
  r.epg_end_time = 1199307600;
  r.recording_state = 3;
  r.id = 815;
  r.series_id = 17;
  r.number_of_recorded_pieces = 2;
  r.pieces.resize(2);
  r.pieces[0].piece_number = 1;
  r.pieces[0].recording_control_file = "aufnahme_teil1";
  r.pieces[1].piece_number = 2;
  r.pieces[1].recording_control_file = "aufnahme_teil2";
  r.epg_long_text = "Berichte, Interviews und das Wetter.";
}

TEST_F(ReportTest, ExampleRecording) {
  fill_example(record_);
  EXPECT_EQ(record_.report_text(), journal_report_utc("/tmp/beispiel.crid"));
}

TEST_F(ReportTest, FreshRecord) {
  EXPECT_EQ(record_.report_text(), fresh_report(""));
}

TEST_F(ReportTest, ExtremeValues) {
  record_.epg_start_time = -1;
  record_.epg_end_time = INT32_MIN;
  record_.protected_flag = -1;
  record_.series_id = 1;
  record_.id = INT64_MIN;
  record_.number_of_recorded_pieces = -3;
  const std::string text = record_.report_text();
  EXPECT_NE(text.find("Anfang laut EPG : Wed Dec 31 23:59:59 1969\n"), std::string::npos);
  EXPECT_NE(text.find("Ende laut EPG   : Fri Dec 13 20:45:52 1901\n"), std::string::npos);
  EXPECT_NE(text.find("Speere          : -1\n"), std::string::npos);
  EXPECT_NE(text.find("Serien-ID       : 1\n"), std::string::npos);
  EXPECT_NE(text.find("ID              : -9223372036854775808\n"), std::string::npos);
  EXPECT_NE(text.find("Anzahl FMPEG    : -3\n\nAus"), std::string::npos);
  record_.series_id = -5;
  EXPECT_EQ(record_.report_text().find("Serien-ID"), std::string::npos);
}

TEST_F(ReportTest, TenPiecesWidenTheLastLabel) {
  record_.number_of_recorded_pieces = 10;
  record_.pieces.resize(10);
  for (int i = 0; i < 10; ++i) {
    record_.pieces[i].piece_number = i + 1;
    record_.pieces[i].recording_control_file = "teil" + std::to_string(i + 1);
  }
  const std::string text = record_.report_text();
  EXPECT_NE(text.find("Anzahl FMPEG    : 10\n"
                      "FMPEG Datei #1  : teil1\n"
                      "FMPEG Datei #2  : teil2\n"),
            std::string::npos);
  EXPECT_NE(text.find("FMPEG Datei #9  : teil9\n"
                      "FMPEG Datei #10  : teil10\n\n"),
            std::string::npos);
}

// Texts far longer than a line are reported in full, each in its place.
TEST_F(ReportTest, LongTextsInFull) {
  const std::string text(1000, 'x');
  struct Case {
    const char* field;
    std::string label;  // What stands before the text.
  };
  for (const Case& c : {Case{"title", "Titel           : "}, Case{"subtitle", "Untertitel      : "},
                        Case{"long text", "Aus dem Inhalt:\n"},
                        Case{"control file", "FMPEG Datei #1  : "}}) {
    SCOPED_TRACE(c.field);
    CridRecord r;
    r.number_of_recorded_pieces = 1;
    r.pieces.resize(1);
    r.pieces[0].piece_number = 1;
    const std::string field = c.field;
    (field == "title"       ? r.title
     : field == "subtitle"  ? r.epg_short_text
     : field == "long text" ? r.epg_long_text
                            : r.pieces[0].recording_control_file) = text;
    std::string expected = fresh_report("");
    expected.replace(expected.find("Anzahl FMPEG    : 0\n"), 20,
                     "Anzahl FMPEG    : 1\nFMPEG Datei #1  : \n");
    expected.insert(expected.find(c.label) + c.label.size(), text);
    EXPECT_EQ(r.report_text(), expected);
  }
}

// Each piece has its line, its name in full, whatever the names' lengths
// and however many there are; a file gets the same text.
TEST_F(ReportTest, PieceLinesOfEveryLength) {
  std::vector<std::size_t> lengths = {0, 17, 4000, 4075, 4096, 5000, 1, 70000, 3};
  lengths.resize(lengths.size() + 5000, 17);
  CridRecord r;
  r.number_of_recorded_pieces = static_cast<std::int32_t>(lengths.size());
  r.pieces.resize(lengths.size());
  std::string lines = "Anzahl FMPEG    : " + std::to_string(lengths.size()) + "\n";
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    RecordedPiece& piece = r.pieces[i];
    piece.piece_number = static_cast<std::int32_t>(i + 1);
    piece.recording_control_file = std::string(lengths[i], static_cast<char>('a' + i % 26));
    lines += (i == 0 ? "FMPEG Datei #1  : "
                     : "FMPEG Datei #" + std::to_string(i + 1) + "  : ") +
             piece.recording_control_file + "\n";
  }
  const std::string text = r.report_text();
  EXPECT_NE(text.find(lines + "\nAus dem Inhalt:\n"), std::string::npos);
  TempDir dir;
  const std::string path = dir.file("bericht.txt");
  ASSERT_TRUE(write_report(r, path));
  EXPECT_TRUE(read_file(path) == text);
}

// The first piece's line says #1, whatever its piece number; later lines
// show theirs.
TEST_F(ReportTest, FirstPieceIsAlwaysNumberOne) {
  record_.number_of_recorded_pieces = 2;
  record_.pieces.resize(2);
  record_.pieces[0].piece_number = 7;
  record_.pieces[0].recording_control_file = "a";
  record_.pieces[1].piece_number = 9;
  record_.pieces[1].recording_control_file = "b";
  EXPECT_NE(record_.report_text().find("Anzahl FMPEG    : 2\n"
                                       "FMPEG Datei #1  : a\n"
                                       "FMPEG Datei #9  : b\n\n"),
            std::string::npos);
}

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

TEST_F(ReportTest, WritesANewFileExactly) {
  TempDir dir;
  fill_example(record_);
  const std::string path = dir.file("bericht.txt");
  ASSERT_TRUE(write_report(record_, path));
  EXPECT_EQ(read_file(path), journal_report_utc("/tmp/beispiel.crid"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(ReportTest, ReplacesALongerFile) {
  TempDir dir;
  const std::string path = dir.write("bericht.txt", std::string(5000, 'x'));
  ASSERT_TRUE(write_report(record_, path));
  EXPECT_EQ(read_file(path), record_.report_text());
}

// Errno says why.
TEST_F(ReportTest, ImpossiblePathReturnsFalse) {
  TempDir dir;
  errno = 0;
  EXPECT_FALSE(write_report(record_, dir.file("fehlt/bericht.txt")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(write_report(record_, dir.path()));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(file_exists(dir.file("fehlt")));
}

// The one escaper of what a terminal shows: the lines of an output keep
// tabs, line feeds and a carriage return before a line feed, a message's
// one line none of them; under UTF-8 the C1 characters and bytes that are
// no part of UTF-8 are \xHH and the controls of the writing direction
// <U+XXXX>, their neighbours kept; without UTF-8 each byte 0x80-0x9F is.
TEST(TerminalTextTest, ShowsNothingThatSteersTheTerminal) {
  struct Case {
    std::string text;
    bool utf8;
    Layout layout;
    std::string shown;
  };
  for (const Case& c : {
           Case{"a\tb\nc\r\nd\re\r", false, Layout::kLines, "a\tb\nc\r\nd\\x0de\\x0d"},
           Case{"a\tb\nc\r\n", true, Layout::kOneLine, "a\\x09b\\x0ac\\x0d\\x0a"},
           Case{"\x1b[2J\x07\x7f\x9b" "1m\xa0\xc3\x84", false, Layout::kLines,
                "\\x1b[2J\\x07\\x7f\\x9b" "1m\xa0\xc3\\x84"},
           Case{"\xc3\x84\xc2\x9b\xc2\xa0\x9b\xe2\x80", true, Layout::kLines,
                "\xc3\x84\\xc2\\x9b\xc2\xa0\\x9b\\xe2\\x80"},
           Case{"\xe2\x80\xad\xe2\x80\xae\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", true,
                Layout::kLines, "<U+202D><U+202E><U+2069><U+200E><U+200F><U+061C>"},
           // Their neighbours are no controls.
           Case{"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8d", true,
                Layout::kLines, "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8d"},
           Case{"\xe2\x80\xae", false, Layout::kLines, "\xe2\\x80\xae"},
       }) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(terminal_text(c.text, c.utf8, c.layout), c.shown);
  }
}

}  // namespace
