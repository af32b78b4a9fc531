// crid-report as a user runs it: stdout, stderr and exit status, byte for
// byte. CRID_REPORT and CRID_WRAPPER select another build to test.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "example_recordings.h"
#include "record/crid_record.h"
#include "expected_reports.h"
#include "test_support.h"

namespace {

std::string not_found(const std::string& path) {
  return "Die Aufnahme \"" + path + "\" konnte nicht gefunden werden!\n";
}

class ReportE2eTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(ReportE2eTest, ExampleInUtcAndBerlinWinterTime) {
  const std::string path = dir_.write("beispiel.crid", crid_bytes(abendjournal()));
  expect_run(run_tool(kReport, {path}, kUtc), 0, journal_report_utc(path) + "\n");
  expect_run(run_tool(kReport, {path}, kBerlin), 0,
             journal_report(path, "Wed Jan  2 21:15:00 2008", "Wed Jan  2 22:00:00 2008") +
                 "\n");
}

TEST_F(ReportE2eTest, SummerTimeLockedRunningRecording) {
  const std::string path = dir_.write("sommer.crid", crid_bytes(sommerfest()));
  expect_run(run_tool(kReport, {path}, kBerlin), 0,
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

TEST_F(ReportE2eTest, EmptyFileGivesTheFreshRecordAndAWarning) {
  const std::string path = dir_.write("leer.crid", "");
  expect_run(run_tool(kReport, {path}, kUtc), 0, fresh_report(path) + "\n",
             "crid-report: " + path +
                 ": incomplete: version at offset 0 does not fit in the file's 0 bytes\n");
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
  expect_run(run_tool(kReport, {path}, kUtc), 0,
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
  RunResult r = run_tool(kReport, {path}, kUtc);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 40), "Titel           : Zeile eins\nzeile zwei\n");
  EXPECT_NE(r.out.find("Anzahl FMPEG    : -3\n\nAus dem Inhalt:\n"), std::string::npos);
}

TEST_F(ReportE2eTest, NoArgumentIsAUsageError) {
  expect_run(run_tool(kReport, {}, kUtc), 1, "", "usage: crid-report CRID_FILE\n");
}

TEST_F(ReportE2eTest, PathsWithNothingUnderThem) {
  for (const std::string& path :
       {std::string(""), dir_.file("fehlt.crid"), std::string("-h"),
        dir_.file("mit \"Anf\xFChrung\" und Leer zeichen"), std::string("--help")}) {
    expect_run(run_tool(kReport, {path}, kUtc), 2, not_found(path));
  }
}

TEST_F(ReportE2eTest, OnlyTheFirstArgumentCounts) {
  const std::string good = dir_.write("gut.crid", crid_bytes(abendjournal()));
  const std::string missing = dir_.file("fehlt.crid");
  expect_run(run_tool(kReport, {missing, good}, kUtc), 2, not_found(missing));
  EXPECT_EQ(run_tool(kReport, {good, missing, "-x"}, kUtc).out, run_tool(kReport, {good}, kUtc).out);
}

TEST_F(ReportE2eTest, SymbolicLinks) {
  const std::string good = dir_.write("gut.crid", crid_bytes(abendjournal()));
  const std::string link = dir_.file("link.crid");
  const std::string dangling = dir_.file("dangling.crid");
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink(dir_.file("weg").c_str(), dangling.c_str()), 0);
  expect_run(run_tool(kReport, {link}, kUtc), 0, journal_report_utc(link) + "\n");
  expect_run(run_tool(kReport, {dangling}, kUtc), 2, not_found(dangling));
}

// The report of the evening news cut after 60 bytes, inside its title:
// the head is shown; the piece count, read from the title's bytes, is far
// more than the file holds, so no pieces and no texts are read.
std::string journal_cut_in_title(const std::string& path) {
  return "Titel           : \n"
         "Untertitel      : \n"
         "Dateiname       : " + path + "\n"
         "Art der Aufnahme: EPG Serienaufnahme (Timer)\n"
         "Anfang laut EPG : Wed Jan  2 20:15:00 2008\n"
         "Ende laut EPG   : Wed Jan  2 21:00:00 2008\n"
         "Status          : fertig aufgenommen\n"
         "ID              : 815\n"
         "Serien-ID       : 17\n"
         "Speere          : nicht gesperrt\n"
         "Anzahl FMPEG    : 0\n"
         "\n"
         "Aus dem Inhalt:\n"
         "\n\n";
}

// Every row of the exit-status table: stdout, stderr and status exactly.
TEST_F(ReportE2eTest, EveryOutcome) {
  const std::string journal = crid_bytes(abendjournal());
  const std::string good = dir_.write("gut.crid", journal);
  const std::string cut = dir_.write("kurz.crid", journal.substr(0, 60));
  CridSpec over = abendjournal();
  over.piece_count = 7;
  const std::string many = dir_.write("viele.crid", crid_bytes(over));
  const OddPaths odd(dir_);
  const std::string &missing = odd.missing, &dangling = odd.dangling, &fifo = odd.fifo;
  // An empty recording whose name would take over the terminal.
  const std::string terminal = dir_.write(odd.terminal.substr(dir_.path().size() + 1), "");

  struct Case {
    const char* what;
    std::vector<std::string> args;
    RunOptions options;
    int status;
    std::string out, err;
  };
  const std::string many_report = [&] {
    std::string r = journal_report_utc(many);
    const std::string pieces = "Anzahl FMPEG    : 2\nFMPEG Datei #1  : aufnahme_teil1\n"
                               "FMPEG Datei #2  : aufnahme_teil2\n";
    r.replace(r.find(pieces), pieces.size(), "Anzahl FMPEG    : 0\n");
    r.replace(r.find("Nachrichten aus der Region"), 26, "");
    r.replace(r.find("Berichte, Interviews und das Wetter."), 36, "");
    return r + "\n";
  }();
  const Case cases[] = {
      {"complete", {good}, {}, 0, journal_report_utc(good) + "\n", ""},
      {"cut in the title", {cut}, {}, 0, journal_cut_in_title(cut),
       "crid-report: " + cut +
           ": incomplete: title at offset 50 does not fit in the file's 60 bytes\n"},
      {"count above the room", {many}, {}, 0, many_report,
       "crid-report: " + many +
           ": incomplete: the file announces 7 recorded pieces but has room for at most 6 "
           "(146 bytes after the count)\n"},
      {"no argument", {}, {}, 1, "", "usage: crid-report CRID_FILE\n"},
      {"missing", {missing}, {}, 2, not_found(missing), ""},
      {"dangling link", {dangling}, {}, 2, not_found(dangling), ""},
      {"below a regular file", {odd.below_file}, {}, 2, not_found(odd.below_file), ""},
      {"a loop of links", {odd.loop}, {}, 3, "",
       "crid-report: " + odd.loop + ": " + reason(ELOOP) + "\n"},
      {"a name too long", {odd.too_long}, {}, 3, "",
       "crid-report: " + odd.too_long + ": " + reason(ENAMETOOLONG) + "\n"},
      {"control bytes in the name", {terminal}, {}, 0, fresh_report(terminal) + "\n",
       "crid-report: '" + dir_.path() + "/" + kTerminalShown +
           "': incomplete: version at offset 0 does not fit in the file's 0 bytes\n"},
      {"not-found line unwritable", {missing}, stdout_to("/dev/full"), 2, "",
       "crid-report: standard output: No space left on device\n"},
      {"directory", {dir_.path()}, {}, 3, "", "crid-report: " + dir_.path() + ": Is a directory\n"},
      {"socket", {odd.socket}, {}, 3, "",
       "crid-report: " + odd.socket + ": No such device or address\n"},
      {"stdout full", {good}, stdout_to("/dev/full"), 3, "",
       "crid-report: standard output: No space left on device\n"},
      {"standard input closed", {good}, stdin_closed(), 0, journal_report_utc(good) + "\n", ""},
      {"standard output closed", {good}, stdout_closed(), 3, "",
       "crid-report: standard output: Bad file descriptor\n"},
      {"/dev/stdin from a pipe", {"/dev/stdin"}, stdin_from(journal), 0,
       journal_report_utc("/dev/stdin") + "\n", ""},
      {"FIFO without a writer", {fifo}, {}, 0, fresh_report(fifo) + "\n",
       "crid-report: " + fifo +
           ": incomplete: version at offset 0 does not fit in the file's 0 bytes\n"},
      {"/dev/zero", {"/dev/zero"}, {}, 0, fresh_report("/dev/zero") + "\n",
       "crid-report: /dev/zero: incomplete: version at offset 0 does not fit in the file's 0 "
       "bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_run(run_tool(kReport, c.args, kUtc, c.options), c.status, c.out, c.err);
  }
  // The tool opens nothing of its own before the file: the first free
  // descriptor names nothing (an emulator has descriptors of its own).
  if (std::getenv("CRID_REPORT") == nullptr) {
    expect_run(run({"bash", "-c",
                    "exec 3<&- 4<&- 5<&- 6<&-; exec " +
                        tool_words(kReport) + "/proc/self/fd/3"}),
               2, not_found("/proc/self/fd/3"));
  }
}

// A process substitution is a pipe under /dev/fd.
TEST_F(ReportE2eTest, ProcessSubstitution) {
  const std::string good = dir_.write("gut.crid", crid_bytes(abendjournal()));
  RunResult r = run({"bash", "-c", tool_words(kReport) + "<(cat \"$1\")", "bash", good});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, 31), "Titel           : Abendjournal\n");
  EXPECT_NE(r.out.find("FMPEG Datei #2  : aufnahme_teil2\n"), std::string::npos);
  // Entries of the one folder /proc/self/fd one after another, a file's and
  // a pipe's: each is the descriptor it names (an emulator's are its own).
  if (std::getenv("CRID_EXPORT") == nullptr) {
    expect_run(run({"bash", "-c",
                    tool_words(kExport) +
                        "--format='%{title}\\n' /proc/self/fd/5 /proc/self/fd/6 5<\"$1\" 6< <(cat \"$1\")",
                    "bash", good}),
               0, "Abendjournal\nAbendjournal\n");
    // Twenty walks through folders' entries, each from the other (so that
    // none is taken as held), hold no descriptor each: under a limit of
    // sixteen, each file is read.
    std::string many;
    for (int k = 0; k < 20; ++k) many += k % 2 == 0 ? " /proc/self/fd/5/gut.crid" : " /proc/self/fd/6/gut.crid";
    std::string titles;
    for (int k = 0; k < 20; ++k) titles += "Abendjournal\n";
    expect_run(run({"bash", "-c",
                    "ulimit -n 16 && " + tool_words(kExport) + "--format='%{title}\\n'" + many +
                        " 5<\"$1\" 6<\"$1\"",
                    "bash", dir_.path()}),
               0, titles);
  }
}

// One program serves both commands by the name it is called by; any other
// name gets a usage line and status 1.
TEST_F(ReportE2eTest, OtherNamesGetTheUsage) {
  std::vector<std::string> argv = tool_command(kReport, {"x.crid"});
  const std::size_t at = argv.size() - 2;
  for (const char* name : {"crid-tools", "crid-report.old", "report"}) {
    const std::string program = dir_.file(name);
    ASSERT_EQ(run({"cp", argv[at], program}).status, 0);
    argv[at] = program;
    expect_run(run(argv), 1, "",
               "usage: crid-report CRID_FILE, or crid-export [-o OUTPUT_FILE] [--] CRID_FILE "
               "(the command is the name it is called by)\n");
  }
}

// Cut anywhere before its end, the example warns of the first field that
// did not fit; whole, it never warns.
TEST_F(ReportE2eTest, FileCutAtEveryOffsetWarnsUnlessComplete) {
  const std::string whole = crid_bytes(abendjournal());
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::string path = dir_.write("cut.crid", whole.substr(0, cut));
    RunResult r = run_tool(kReport, {path}, kUtc);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.compare(0, 18, "Titel           : "), 0);
    if (cut == whole.size()) {
      EXPECT_EQ(r.err, "");
    } else {
      const std::string warning = "crid-report: " + path + ": incomplete: ";
      EXPECT_EQ(r.err.compare(0, warning.size(), warning), 0) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    }
  }
}

// On a terminal no text or name can steer it: every C0 control but tab
// and line feed, DEL and every C1 control is shown as \xHH; under a UTF-8
// locale the C1 controls are U+0080 to U+009F and an invalid byte is shown
// so too, and the programme guide's texts are decoded, while a UTF-8 name
// stays as it is. Through a pipe the report keeps the box's bytes.
TEST_F(ReportE2eTest, TerminalsGetNoControlCodes) {
  CridSpec c = abendkrimi();
  c.title = "L\xF6wenzahn \x1B[2J\x1B]0;owned\x07 \x9B" "1m";
  c.epg_short_text = "\x15\xC3\x84rger \xC2\x85";  // UTF-8, with a C1 control.
  c.pieces = {{"teil\x7F\xA0" "1", 0, 0, 0}};  // 0xA0: no control code, no UTF-8.
  const std::string path = dir_.write("K\xC3\xB6ln \xFF\x80\xC2\x85.crid", crid_bytes(c));
  CridRecord r;
  r.read_crid_file(path);
  const std::string piped = r.report_text() + "\n";
  struct Case {
    std::vector<std::string> env;
    std::string title, subtitle, name;
  };
  for (const Case& k : {
           Case{{"LC_ALL=C", "LANG=de_DE.UTF-8"}, "L\xF6wenzahn \\x1b[2J\\x1b]0;owned\\x07 \\x9b" "1m",
                "\\x15\xC3\\x84rger \xC2\\x85", "K\xC3\xB6ln \xFF\\x80\xC2\\x85.crid"},
           // Decoded, the texts have no control codes left to show.
           Case{{"LANG=de_DE.UTF-8"}, "L\xC3\xB6wenzahn [2J]0;owned 1m", "\xC3\x84rger ",
                "K\xC3\xB6ln \\xff\\x80\\xc2\\x85.crid"},
           Case{{"LC_CTYPE=C.utf8", "LANG=C"}, "L\xC3\xB6wenzahn [2J]0;owned 1m", "\xC3\x84rger ",
                "K\xC3\xB6ln \\xff\\x80\\xc2\\x85.crid"},
           // A modifier after the character set.
           Case{{"LANG=de_DE.UTF-8@euro"}, "L\xC3\xB6wenzahn [2J]0;owned 1m", "\xC3\x84rger ",
                "K\xC3\xB6ln \\xff\\x80\\xc2\\x85.crid"},
           // The codeset in any case; another codeset is no UTF-8.
           Case{{"LC_ALL=de_DE.uTf8", "LANG=C"}, "L\xC3\xB6wenzahn [2J]0;owned 1m", "\xC3\x84rger ",
                "K\xC3\xB6ln \\xff\\x80\\xc2\\x85.crid"},
           // None set: the C locale's.
           Case{{"LC_MESSAGES=de_DE.UTF-8"}, "L\xF6wenzahn \\x1b[2J\\x1b]0;owned\\x07 \\x9b" "1m",
                "\\x15\xC3\\x84rger \xC2\\x85", "K\xC3\xB6ln \xFF\\x80\xC2\\x85.crid"},
           Case{{"LANG=UTF-8"}, "L\xF6wenzahn \\x1b[2J\\x1b]0;owned\\x07 \\x9b" "1m",
                "\\x15\xC3\\x84rger \xC2\\x85", "K\xC3\xB6ln \xFF\\x80\xC2\\x85.crid"},  // No codeset.
           Case{{"LANG=de_DE.ISO-8859-15@utf8"}, "L\xF6wenzahn \\x1b[2J\\x1b]0;owned\\x07 \\x9b" "1m",
                "\\x15\xC3\\x84rger \xC2\\x85", "K\xC3\xB6ln \xFF\\x80\xC2\\x85.crid"},
       }) {
    SCOPED_TRACE(k.env[0]);
    RunOptions o;
    o.stdout_terminal = true;
    const RunResult t = run_tool(kReport, {path}, {"UTC", k.env}, o);
    EXPECT_EQ(t.status, 0);
    EXPECT_NE(t.out.find("Titel           : " + k.title + "\n"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("Untertitel      : " + k.subtitle + "\n"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("Dateiname       : " + dir_.path() + "/" + k.name + "\n"),
              std::string::npos)
        << t.out;
    const bool utf8 = k.title.find("\xC3\xB6") != std::string::npos;
    EXPECT_NE(t.out.find(std::string("FMPEG Datei #1  : teil\\x7f") + (utf8 ? "\\xa0" : "\xA0") +
                         "1\n"),
              std::string::npos)
        << t.out;
    EXPECT_EQ(t.out.find('\x1B'), std::string::npos);
  }
  expect_run(run_tool(kReport, {path}, kUtc), 0, piped);
  // Characters across the pieces it goes out in stay whole: 100,001 of two
  // bytes each, then one of three.
  CridSpec wide = abendkrimi();
  wide.epg_long_text = std::string(100001, '\xE4') + "\xA4";
  const std::string long_text = dir_.write("lang.crid", crid_bytes(wide));
  RunOptions o8;
  o8.stdout_terminal = true;
  const RunResult t = run_tool(kReport, {long_text}, {"UTC", {"LANG=de_DE.UTF-8"}}, o8);
  std::string shown;
  for (int k = 0; k < 100001; ++k) shown += "\xC3\xA4";
  EXPECT_NE(t.out.find("Aus dem Inhalt:\n" + shown + "\xC2\xA4\n"), std::string::npos);
  EXPECT_EQ(t.out.find("\\x"), std::string::npos);
  // The not-found line too.
  const std::string missing = dir_.file("esc\x1B[31mx");
  RunOptions o;
  o.stdout_terminal = true;
  expect_run(run_tool(kReport, {missing}, kUtc, o), 2, not_found(dir_.file("esc\\x1b[31mx")));
  expect_run(run_tool(kReport, {missing}, kUtc), 2, not_found(missing));
  // A terminal that takes nothing (the shim's write of nothing): status 3,
  // said on stderr.
  if (shim_runs("CRID_REPORT")) {
    RunOptions shim;
    shim.stdout_terminal = true;
    expect_run(run_tool(kReport, {dir_.write("krimi.crid", crid_bytes(abendkrimi()))}, shimmed("UTC", "write-zero"), shim), 3, "",
               "crid-report: standard output: Input/output error\n");
  }
}

// Reads that come back short, as from a pipe or a network share, give the
// whole file all the same: a small one, and one far past the read-ahead
// whose fields are fetched piece by piece, from a file and from a pipe.
TEST_F(ReportE2eTest, ShortReadsGiveTheWholeFile) {
  if (!shim_runs("CRID_REPORT")) {
    GTEST_SKIP() << "no shim for this build";
  }
  CridSpec big = abendkrimi();
  big.epg_long_text = std::string(300000, 'l');
  for (int k = 0; k < 20000; ++k) big.pieces.push_back(abendkrimi().pieces[0]);
  for (const CridSpec& c : {abendjournal(), big}) {
    const std::string bytes = crid_bytes(c);
    SCOPED_TRACE(bytes.size());
    const std::string path = dir_.write("aufnahme.crid", bytes);
    const Env shim = shimmed("UTC", "short-reads");
    const RunResult expected = run_tool(kReport, {path}, kUtc, stdin_from(bytes));
    ASSERT_EQ(expected.status, 0);
    expect_run(run_tool(kReport, {path}, shim, stdin_from(bytes)), 0, expected.out);
    const std::vector<std::string> json = {"--json", path, "-"};
    const RunResult lines = run_tool(kExport, json, kUtc, stdin_from(bytes));
    ASSERT_EQ(lines.status, 0);
    expect_run(run_tool(kExport, json, shim, stdin_from(bytes)), 0, lines.out);
  }
}

// A byte 0x9B in a CRID_FILE's name, a terminal's control sequence
// introducer, is shown as \x9b wherever the name goes to a terminal: on
// stderr in the C locale and under UTF-8, where it is no character, for
// both tools; on stdout in the not-found line only where that is a
// terminal.
TEST_F(ReportE2eTest, ControlSequenceIntroducerInANameIsShownEscaped) {
  const std::string folder = dir_.file("csi-\x9B" "31m");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string shown = dir_.file("csi-\\x9b" "31m");
  const std::string missing = dir_.file("fehlt-\x9B" "31m");
  struct Case {
    const Tool& tool;
    std::string path;
    bool terminal;
    int status;
    std::string out, err;
  };
  for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
    SCOPED_TRACE(locale);
    for (const Case& c : {
             Case{kReport, folder, false, 3, "", "crid-report: " + shown + ": Is a directory\n"},
             Case{kExport, folder, false, 3, "", "crid-export: " + shown + ": Is a directory\n"},
             Case{kExport, missing, false, 2, "",
                  "crid-export: " + dir_.file("fehlt-\\x9b" "31m") +
                      ": No such file or directory\n"},
             Case{kReport, missing, false, 2, not_found(missing), ""},
             Case{kReport, missing, true, 2, not_found(dir_.file("fehlt-\\x9b" "31m")), ""},
         }) {
      SCOPED_TRACE(std::string(c.tool.name) + (c.terminal ? " on a terminal" : ""));
      RunOptions o;
      o.stdout_terminal = c.terminal;
      expect_run(run_tool(c.tool, {c.path}, Env{"UTC", {locale}}, o), c.status, c.out, c.err);
    }
  }
}

}  // namespace
