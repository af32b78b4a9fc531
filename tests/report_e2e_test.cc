// crid-report as a user runs it: stdout, stderr and exit status, byte for
// byte. CRID_REPORT and CRID_WRAPPER select another build to test.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "example_recordings.h"
#include "expected_reports.h"
#include "test_support.h"

namespace {

RunResult report(const std::vector<std::string>& args, RunOptions options = {}) {
  return run(tool_command("CRID_REPORT", CRID_REPORT_BUILT, args), options);
}

RunOptions in_zone(const std::string& tz) {
  RunOptions o;
  o.env = {"TZ=" + tz, "LC_ALL=C"};
  return o;
}

std::string not_found(const std::string& path) {
  return "Die Aufnahme \"" + path + "\" konnte nicht gefunden werden!\n";
}

class ReportE2eTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(ReportE2eTest, ExampleInUtcAndBerlinWinterTime) {
  const std::string path = dir_.write("beispiel.crid", crid_bytes(abendjournal()));
  expect_run(report({path}), 0, journal_report_utc(path) + "\n");
  expect_run(report({path}, in_zone("Europe/Berlin")), 0,
             journal_report(path, "Wed Jan  2 21:15:00 2008", "Wed Jan  2 22:00:00 2008") +
                 "\n");
}

TEST_F(ReportE2eTest, SummerTimeLockedRunningRecording) {
  const std::string path = dir_.write("sommer.crid", crid_bytes(sommerfest()));
  expect_run(report({path}, in_zone("Europe/Berlin")), 0,
             "Titel           : Sommerfest am See\n"
             "Untertitel      : Live aus K\xF6ln\n"
             "Dateiname       : " + path + "\n"
             "Art der Aufnahme: manuelle Aufnahme\n"
             "Anfang laut EPG : Wed Jul  2 22:15:00 2008\n"
             "Ende laut EPG   : Thu Jul  3 00:00:00 2008\n"
             "Status          : wird aufgenommen\n"
             "ID              : 20080702\n"
             "Speere          : gesperrt\n"
             "Anzahl FMPEG    : 1\n"
             "FMPEG Datei #1  : sommerfest.001\n"
             "\n"
             "Aus dem Inhalt:\n"
             "Musik, G\xE4ste und \n"
             "ein Feuerwerk \xFC" "ber dem Wasser.\n\n");
}

TEST_F(ReportE2eTest, EmptyFileGivesTheFreshRecord) {
  const std::string path = dir_.write("leer.crid", "");
  expect_run(report({path}), 0, fresh_report(path) + "\n");
}

TEST_F(ReportE2eTest, TenPiecesNegativeAndUnknownCodes) {
  CridSpec c;
  c.recording_type = 16;
  c.recording_state = -2;
  c.protected_flag = -1;
  c.series_id = -1;
  c.id = -1;
  c.epg_start_time = -1;
  c.epg_end_time = INT32_MAX;
  for (int i = 1; i <= 10; ++i) c.pieces.push_back({"t" + std::to_string(i), 0, 0, 0});
  const std::string path = dir_.write("zehn.crid", crid_bytes(c));
  std::string pieces;
  for (int i = 1; i <= 9; ++i) {
    pieces += "FMPEG Datei #" + std::to_string(i) + "  : t" + std::to_string(i) + "\n";
  }
  expect_run(report({path}), 0,
             "Titel           : \n"
             "Untertitel      : \n"
             "Dateiname       : " + path + "\n"
             "Art der Aufnahme: 16\n"
             "Anfang laut EPG : Wed Dec 31 23:59:59 1969\n"
             "Ende laut EPG   : Tue Jan 19 03:14:07 2038\n"
             "Status          : -2\n"
             "ID              : -1\n"
             "Speere          : -1\n"
             "Anzahl FMPEG    : 10\n" + pieces +
             "FMPEG Datei #10  : t10\n"
             "\n"
             "Aus dem Inhalt:\n"
             "\n\n");
}

TEST_F(ReportE2eTest, NegativeCountShowsNoPieces) {
  CridSpec c;
  c.piece_count = -3;
  c.title = "Zeile eins\x8Azeile zwei";
  const std::string path = dir_.write("neg.crid", crid_bytes(c));
  RunResult r = report({path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 40), "Titel           : Zeile eins\nzeile zwei\n");
  EXPECT_NE(r.out.find("Anzahl FMPEG    : -3\n\nAus dem Inhalt:\n"), std::string::npos);
}

TEST_F(ReportE2eTest, NoArgumentWritesNothing) {
  expect_run(report({}), 1, "");
}

TEST_F(ReportE2eTest, PathsWithNothingUnderThem) {
  for (const std::string& path :
       {std::string(""), dir_.file("fehlt.crid"), std::string("-h"),
        dir_.file("mit \"Anf\xFChrung\" und Leer zeichen"), std::string("--help")}) {
    expect_run(report({path}), 2, not_found(path));
  }
}

TEST_F(ReportE2eTest, OnlyTheFirstArgumentCounts) {
  const std::string good = dir_.write("gut.crid", crid_bytes(abendjournal()));
  const std::string missing = dir_.file("fehlt.crid");
  expect_run(report({missing, good}), 2, not_found(missing));
  EXPECT_EQ(report({good, missing, "-x"}).out, report({good}).out);
}

TEST_F(ReportE2eTest, SymbolicLinks) {
  const std::string good = dir_.write("gut.crid", crid_bytes(abendjournal()));
  const std::string link = dir_.file("link.crid");
  const std::string dangling = dir_.file("dangling.crid");
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink(dir_.file("weg").c_str(), dangling.c_str()), 0);
  expect_run(report({link}), 0, journal_report_utc(link) + "\n");
  expect_run(report({dangling}), 2, not_found(dangling));
}

TEST_F(ReportE2eTest, DirectoryIsReportedAsAFreshRecord) {
  expect_run(report({dir_.path()}), 0, fresh_report(dir_.path()) + "\n");
}

TEST_F(ReportE2eTest, UnreadableFileIsReportedAsAFreshRecord) {
  const std::string path = dir_.write("geheim.crid", crid_bytes(abendjournal()));
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // Root reads everything: run as an unprivileged user, from a copy of the
  // program that such a user may run.
  const std::string program = dir_.file("crid-report");
  std::vector<std::string> argv = tool_command("CRID_REPORT", CRID_REPORT_BUILT, {path});
  std::size_t at = argv.size() - 2;
  ASSERT_EQ(run({"cp", argv[at], program}).status, 0);
  argv[at] = program;
  RunOptions o;
  if (geteuid() == 0) o.uid = kNobody;
  expect_run(run(argv, o), 0, fresh_report("") + "\n");
}

TEST_F(ReportE2eTest, FullStandardOutputFails) {
  const std::string path = dir_.write("beispiel.crid", crid_bytes(abendjournal()));
  RunOptions o;
  o.stdout_path = "/dev/full";
  expect_run(report({path}, o), 3, "",
             "crid-report: standard output: No space left on device\n");
}

TEST_F(ReportE2eTest, PieceCountTheFileCannotBack) {
  CridSpec c;
  c.piece_count = INT32_MAX;
  const std::string path = dir_.write("viele.crid", crid_bytes(c));
  expect_run(report({path}), 3, "",
             "crid-report: " + path +
                 ": the file announces 2147483647 recorded pieces but has room for "
                 "at most 0 (8 bytes after the count)\n");
}

}  // namespace
