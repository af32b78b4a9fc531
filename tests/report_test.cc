// The report of a record, as a text and written to a file.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected_reports.h"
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
  // Reads the bundled evening news into record_; its path.
  std::string read_example() {
    const std::string path = CRID_SOURCE_DIR "/examples/abendjournal.crid";
    EXPECT_TRUE(record_.read_crid_file(path).complete());
    return path;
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

TEST_F(ReportTest, ExampleRecording) {
  const std::string example = read_example();
  EXPECT_EQ(record_.report_text(), journal_report_utc(example));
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

// Labels of the widest numbers, at every place where a block of lines can
// leave a piece's line to begin: each line whole, in order.
TEST_F(ReportTest, WidestPieceNumbersAtEveryPlace) {
  CridRecord r;
  r.number_of_recorded_pieces = 3000;
  r.pieces.resize(3000);
  std::string lines;
  for (std::size_t i = 0; i < r.pieces.size(); ++i) {
    RecordedPiece& piece = r.pieces[i];
    piece.piece_number = 2147483647 - static_cast<std::int32_t>(i);
    piece.recording_control_file = std::string(i % 41, 'n');
    lines += (i == 0 ? "FMPEG Datei #1  : "
                     : "FMPEG Datei #" + std::to_string(piece.piece_number) + "  : ") +
             piece.recording_control_file + "\n";
  }
  EXPECT_NE(r.report_text().find("Anzahl FMPEG    : 3000\n" + lines + "\nAus dem Inhalt:\n"),
            std::string::npos);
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

TEST_F(ReportTest, WritesANewFileExactly) {
  TempDir dir;
  const std::string example = read_example();
  const std::string path = dir.file("bericht.txt");
  ASSERT_TRUE(write_report(record_, path));
  EXPECT_EQ(read_file(path), journal_report_utc(example));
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

// The script's numbers are the decimal of every value: at each power of
// ten and either side of it, a hundred's pair of zeros included, and the
// ends of each width.
TEST_F(ReportTest, ScriptNumbersAtEveryDigitBoundary) {
  std::vector<std::int64_t> values = {0, INT64_MIN, INT64_MAX, INT32_MIN, INT32_MAX};
  for (std::int64_t p = 1;; p *= 10) {
    for (const std::int64_t v : {p - 1, p, p + 1, -p}) values.push_back(v);
    if (p <= INT64_MAX / 1000) values.push_back(100 * (p + 1));  // A pair of zeros last.
    if (p > INT64_MAX / 10) break;
  }
  for (const std::int64_t v : values) {
    SCOPED_TRACE(v);
    CridRecord r;
    r.id = v;
    r.number_of_recorded_pieces = 1;
    r.pieces.resize(1);
    r.pieces[0].piece_number = 1;
    r.pieces[0].end_timestamp_on_recording = v;
    r.epg_start_time = static_cast<std::int32_t>(v);
    const std::string script = r.shell_script_text();
    EXPECT_NE(script.find("\ncrid_id=" + std::to_string(v) + "\n"), std::string::npos) << script;
    EXPECT_NE(script.find("\ncrid_end_timestamp_on_recording=" + std::to_string(v) + "\n"),
              std::string::npos);
    EXPECT_NE(script.find("\ncrid_epg_start_time=" +
                          std::to_string(static_cast<std::int32_t>(v)) + "\n"),
              std::string::npos);
  }
}

// A text's closing quote and line feed, wherever in the script's blocks the
// text ends: in ASCII and escaped, after names of every length (the pieces'
// suffixes of one to four digits) and parts of every length.
TEST_F(ReportTest, ScriptTextsEndWholeAtEveryPlace) {
  for (const char c : {'a', '\x80'}) {
    CridRecord r;
    r.number_of_recorded_pieces = 1200;
    r.pieces.resize(1200);
    for (std::size_t i = 0; i < r.pieces.size(); ++i) {
      r.pieces[i].piece_number = static_cast<std::int32_t>(i + 1);
      r.pieces[i].recording_control_file = std::string(1000 + i % 100, c);
    }
    const std::string script = r.shell_script_text();
    for (std::size_t i = 0; i < r.pieces.size(); ++i) {
      const std::size_t n = r.pieces[i].recording_control_file.size();
      std::string value = "\"" + r.pieces[i].recording_control_file + "\"";
      if (c != 'a') {
        value = "$'";
        for (std::size_t k = 0; k < n; ++k) value += "\\x80";
        value += "'";
      }
      const std::string suffix = i == 0 ? "" : "_" + std::to_string(i + 1);
      ASSERT_NE(script.find("\ncrid_recording_control_file" + suffix + "=" + value +
                            "\ncrid_absolute_start_time_of_recording" + suffix + "="),
                std::string::npos)
          << i;
    }
  }
}

}  // namespace
