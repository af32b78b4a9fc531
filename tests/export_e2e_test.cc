// crid-export as a user runs it, and its scripts as bash sources them.
// CRID_EXPORT and CRID_WRAPPER select another build to test.

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "example_recordings.h"
#include "test_support.h"

namespace {

// What follows the line of a usage error.
const char kTry[] = "Try 'crid-export --help' for more information.\n";

const char kUsage[] =
    "usage: crid-export [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE\n"
    "       crid-export --json [--fields=LIST] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --csv[=exact] [--fields=LIST] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --format=TEMPLATE [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --list [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --nfo[=KIND] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE\n"
    "       crid-export --nfo[=KIND] --beside [--name=TEMPLATE] [--force] [--verbose]\n"
    "                   [--charset=NAME] [--] CRID_FILE...\n";

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The names in `dir` other than `keep`: temporary files left behind.
std::vector<std::string> others_in(const std::string& dir, const std::vector<std::string>& keep) {
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) found.push_back(name);
    }
    closedir(d);
  }
  return found;
}

// The lines of a record without pieces, from crid_filename to the count.
std::string head_lines(const std::string& filename, const std::string& count) {
  return "#!/bin/bash\n\n"
         "crid_filename=\"" + filename + "\"\n"
         "crid_version=2\n"
         "crid_id=0\n"
         "crid_recording_state=0\n"
         "crid_epg_start_time=0\n"
         "crid_epg_end_time=0\n"
         "crid_user_access_data=0\n"
         "crid_recording_pre_offset=-1\n"
         "crid_recording_post_offset=-1\n"
         "crid_recording_type=0\n"
         "crid_series_id=0\n"
         "crid_protected_flag=0\n"
         "crid_title_length=0\n"
         "crid_title=\"\"\n"
         "crid_number_of_recorded_pieces=" + count + "\n";
}

const char kEmptyTail[] =
    "crid_epg_short_text_length=0\n"
    "crid_epg_short_text=\"\"\n"
    "crid_epg_long_text_length=0\n"
    "crid_epg_long_text=\"\"\n";

std::string krimi_script(const std::string& filename) {
  return "#!/bin/bash\n\n"
         "crid_filename=\"" + filename + "\"\n"
         "crid_version=2\n"
         "crid_id=4294967338\n"
         "crid_recording_state=3\n"
         "crid_epg_start_time=1136138400\n"
         "crid_epg_end_time=1136143800\n"
         "crid_user_access_data=0\n"
         "crid_recording_pre_offset=-1\n"
         "crid_recording_post_offset=-1\n"
         "crid_recording_type=1\n"
         "crid_series_id=0\n"
         "crid_protected_flag=0\n"
         "crid_title_length=10\n"
         "crid_title=\"Abendkrimi\"\n"
         "crid_number_of_recorded_pieces=2\n"
         "crid_recording_control_file_length=\"14\"\n"
         "crid_recording_control_file=\"abendkrimi.001\"\n"
         "crid_absolute_start_time_of_recording=1136138280\n"
         "crid_start_timestamp_on_recording=0\n"
         "crid_end_timestamp_on_recording=24300000\n"
         "crid_recording_control_file_length_2=\"14\"\n"
         "crid_recording_control_file_2=\"abendkrimi.002\"\n"
         "crid_absolute_start_time_of_recording_2=1136141100\n"
         "crid_start_timestamp_on_recording_2=24300000\n"
         "crid_end_timestamp_on_recording_2=48600000\n"
         "crid_epg_short_text_length=30\n"
         "crid_epg_short_text=\"Kriminalfilm, Deutschland 2005\"\n"
         "crid_epg_long_text_length=47\n"
         "crid_epg_long_text=$'Eine Kommissarin ermittelt.\\x0aFolge 12 der Reihe.'\n";
}

class ExportE2eTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(ExportE2eTest, ExampleRecording) {
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  expect_run(run_tool(kExport, {path}, kUtc), 0, krimi_script(path) + "\n");
}

TEST_F(ExportE2eTest, FreshRecordHasNoPieceLines) {
  const std::string path = dir_.write("leer.crid", "");
  expect_run(run_tool(kExport, {path}, kUtc), 4, head_lines(path, "0") + kEmptyTail + "\n",
             "crid-export: " + path +
                 ": incomplete: version at offset 0 does not fit in the file's 0 bytes\n");
}

TEST_F(ExportE2eTest, NegativeCountHasNoPieceLines) {
  CridSpec c;
  c.piece_count = -5;
  const std::string path = dir_.write("neg.crid", crid_bytes(c));
  expect_run(run_tool(kExport, {path}, kUtc), 0, head_lines(path, "-5") + kEmptyTail + "\n");
}

TEST_F(ExportE2eTest, OneAndThreePieces) {
  CridSpec c;
  c.pieces = {{"eins", 1, 2, 3}};
  const std::string one = dir_.write("eins.crid", crid_bytes(c));
  expect_run(run_tool(kExport, {one}, kUtc), 0,
             head_lines(one, "1") +
                 "crid_recording_control_file_length=\"4\"\n"
                 "crid_recording_control_file=\"eins\"\n"
                 "crid_absolute_start_time_of_recording=1\n"
                 "crid_start_timestamp_on_recording=2\n"
                 "crid_end_timestamp_on_recording=3\n" +
                 kEmptyTail + "\n");
  c.pieces = {{"a", 1, 2, 3}, {"b c", -1, INT64_MIN, INT64_MAX}, {"", 7, 8, 9}};
  const std::string three = dir_.write("drei.crid", crid_bytes(c));
  expect_run(run_tool(kExport, {three}, kUtc), 0,
             head_lines(three, "3") +
                 "crid_recording_control_file_length=\"1\"\n"
                 "crid_recording_control_file=\"a\"\n"
                 "crid_absolute_start_time_of_recording=1\n"
                 "crid_start_timestamp_on_recording=2\n"
                 "crid_end_timestamp_on_recording=3\n"
                 "crid_recording_control_file_length_2=\"3\"\n"
                 "crid_recording_control_file_2=\"b c\"\n"
                 "crid_absolute_start_time_of_recording_2=-1\n"
                 "crid_start_timestamp_on_recording_2=-9223372036854775808\n"
                 "crid_end_timestamp_on_recording_2=9223372036854775807\n"
                 "crid_recording_control_file_length_3=\"0\"\n"
                 "crid_recording_control_file_3=\"\"\n"
                 "crid_absolute_start_time_of_recording_3=7\n"
                 "crid_start_timestamp_on_recording_3=8\n"
                 "crid_end_timestamp_on_recording_3=9\n" +
                 kEmptyTail + "\n");
}

TEST_F(ExportE2eTest, NumbersAtTheirOwnWidth) {
  CridSpec c;
  c.protected_flag = -1;
  c.id = 4294967296LL * 3 + 5;
  c.version = -1;
  c.series_id = INT32_MIN;
  const std::string path = dir_.write("breit.crid", crid_bytes(c));
  RunResult r = run_tool(kExport, {path}, kUtc);
  EXPECT_EQ(r.status, 0);
  for (const char* line : {"\ncrid_protected_flag=-1\n", "\ncrid_id=12884901893\n",
                           "\ncrid_version=-1\n", "\ncrid_series_id=-2147483648\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

// Every row of the exit-status table: stdout, stderr and status exactly.
TEST_F(ExportE2eTest, EveryOutcome) {
  const std::string krimi = crid_bytes(abendkrimi());
  const std::string a = dir_.write("a.crid", krimi);
  const std::string b = dir_.write("b.crid", crid_bytes(sommerfest()));
  const std::string cut = dir_.write("kurz.crid", krimi.substr(0, 58));
  CridSpec over = abendkrimi();
  over.piece_count = 9;
  const std::string many = dir_.write("viele.crid", crid_bytes(over));
  const OddPaths odd(dir_);
  const std::string &missing = odd.missing, &dangling = odd.dangling, &fifo = odd.fifo;
  const std::string out = dir_.file("a.sh");
  const std::string link_to_a = dir_.file("a-link.crid");
  ASSERT_EQ(symlink("a.crid", link_to_a.c_str()), 0);
  const std::string loop = dir_.file("loop.sh");
  ASSERT_EQ(symlink("loop.sh", loop.c_str()), 0);
  // A device like /dev/full, of the test's own.
  const std::string full = dir_.file("voll");
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << "needs root";
  // The head of the crime film, nothing after its cut title.
  std::string cut_script = krimi_script(cut);
  cut_script = cut_script.substr(0, cut_script.find("crid_title_length=")) +
               "crid_title_length=10\ncrid_title=\"\"\ncrid_number_of_recorded_pieces=0\n" +
               kEmptyTail + "\n";
  std::string many_script = krimi_script(many);
  many_script = many_script.substr(0, many_script.find("crid_number_of_recorded_pieces=")) +
                "crid_number_of_recorded_pieces=0\n" + kEmptyTail + "\n";

  struct Case {
    const char* what;
    std::vector<std::string> args;
    RunOptions options;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"complete", {a}, {}, 0, krimi_script(a) + "\n", ""},
      {"cut in the title", {cut}, {}, 4, cut_script,
       "crid-export: " + cut +
           ": incomplete: title at offset 50 does not fit in the file's 58 bytes\n"},
      {"count above the room", {many}, {}, 4, many_script,
       "crid-export: " + many +
           ": incomplete: the file announces 9 recorded pieces but has room for at most 6 "
           "(161 bytes after the count)\n"},
      {"no argument", {}, {}, 1, "", "crid-export: no CRID_FILE given\n" + std::string(kTry)},
      {"two crid files, as from a glob", {a, b}, {}, 1, "",
       "crid-export: one CRID_FILE only; '" + b + "' is one more\n" + kTry},
      {"unknown long option", {"--quiet", a}, {}, 1, "",
       "crid-export: unknown option '--quiet'\n" + std::string(kTry)},
      {"unknown short option", {a, "-x"}, {}, 1, "",
       "crid-export: unknown option '-x'\n" + std::string(kTry)},
      {"--json given a value", {"--json=x", a}, {}, 1, "",
       "crid-export: option '--json' takes no argument\n" + std::string(kTry)},
      {"--help given a value", {a, "--help=x"}, {}, 1, "",
       "crid-export: option '--help' takes no argument\n" + std::string(kTry)},
      {"an abbreviation given a value", {"--vers=2", a}, {}, 1, "",
       "crid-export: option '--vers' takes no argument\n" + std::string(kTry)},
      {"--output without its file", {a, "--output"}, {}, 1, "",
       "crid-export: option '--output' needs an argument\n" + std::string(kTry)},
      {"--charset without its name", {"--json", a, "--charset"}, {}, 1, "",
       "crid-export: option '--charset' needs an argument\n" + std::string(kTry)},
      {"--fields, the last of the long options, without its list", {"--csv", a, "--fields"}, {}, 1,
       "", "crid-export: option '--fields' needs an argument\n" + std::string(kTry)},
      {"a control byte in a cluster", {"-\x01h", a}, {}, 1, "",
       "crid-export: unknown option '-\\x01'\n" + std::string(kTry)},
      {"a high byte in a cluster after a long option", {"--json", "-\xffh", a}, {}, 1, "",
       "crid-export: unknown option '-\xff'\n" + std::string(kTry)},
      {"a high byte after an output named like one", {"-o", "-\xfe", a, "-\xff"}, {}, 1, "",
       "crid-export: unknown option '-\xff'\n" + std::string(kTry)},
      {"an unknown option after an output named --", {"-o", "--", "-x", a}, {}, 1, "",
       "crid-export: unknown option '-x'\n" + std::string(kTry)},
      {"a comma as an option", {"-,", a}, {}, 1, "",
       "crid-export: unknown option '-,'\n" + std::string(kTry)},
      {"a plus as an option", {"-+", a}, {}, 1, "",
       "crid-export: unknown option '-+'\n" + std::string(kTry)},
      {"a star as an option, after the file", {a, "-*"}, {}, 1, "",
       "crid-export: unknown option '-*'\n" + std::string(kTry)},
      {"a dot as an option", {"-.", a}, {}, 1, "",
       "crid-export: unknown option '-.'\n" + std::string(kTry)},
      {"an unknown option in a cluster after known ones", {"-rrx", a}, {}, 1, "",
       "crid-export: unknown option '-x'\n" + std::string(kTry)},
      {"-o at the end of a cluster, without its file", {a, "-ro"}, {}, 1, "",
       "crid-export: option '-o' needs an argument\n" + std::string(kTry)},
      {"-o alone", {"-o"}, {}, 1, "",
       "crid-export: option '-o' needs an argument\n" + std::string(kTry)},
      {"--version", {"--version"}, {}, 0, "crid-export " CRID_VERSION "\n", ""},
      {"-V, before a missing file", {"-V", missing}, {}, 0, "crid-export " CRID_VERSION "\n", ""},
      {"-o without its file", {a, "-o"}, {}, 1, "",
       "crid-export: option '-o' needs an argument\n" + std::string(kTry)},
      {"empty -o", {"-o", "", a}, {}, 1, "",
       "crid-export: the OUTPUT_FILE is empty\n" + std::string(kTry)},
      {"missing", {missing}, {}, 2, "", "crid-export: " + missing + ": No such file or directory\n"},
      {"dangling link, its name quoted for its blank", {dangling}, {}, 2, "",
       "crid-export: '" + dangling + "': No such file or directory\n"},
      {"below a regular file", {odd.below_file}, {}, 2, "",
       "crid-export: " + odd.below_file + ": Not a directory\n"},
      {"a loop of links", {odd.loop}, {}, 3, "",
       "crid-export: " + odd.loop + ": " + reason(ELOOP) + "\n"},
      {"a name too long", {odd.too_long}, {}, 3, "",
       "crid-export: " + odd.too_long + ": " + reason(ENAMETOOLONG) + "\n"},
      {"control bytes in the name", {odd.terminal}, {}, 2, "",
       "crid-export: '" + dir_.path() + "/" + kTerminalShown + "': No such file or directory\n"},
      {"control bytes in an option", {"--\x1b[2J", a}, {}, 1, "",
       "crid-export: unknown option '--\\x1b[2J'\n" + std::string(kTry)},
      {"directory", {dir_.path()}, {}, 3, "", "crid-export: " + dir_.path() + ": Is a directory\n"},
      {"socket", {odd.socket}, {}, 3, "",
       "crid-export: " + odd.socket + ": No such device or address\n"},
      {"-o onto the crid file", {a, "-o", a}, {}, 3, "",
       "crid-export: " + a + ": is the crid file itself; nothing written\n"},
      {"-o onto a link to the crid file", {a, "-o", link_to_a}, {}, 3, "",
       "crid-export: " + link_to_a + ": is the crid file itself; nothing written\n"},
      {"-o a full device", {"-o", full, a}, {}, 3, "",
       "crid-export: " + full + ": No space left on device\n"},
      {"-o through a loop of links", {"-o", loop, a}, {}, 3, "",
       "crid-export: " + loop + ": " + reason(ELOOP) + "\n"},
      {"-o /proc/self/fd/1, written directly", {"-o", "/proc/self/fd/1", a}, {}, 0,
       krimi_script(a), ""},
      {"-o with standard input closed", {"-o", out, a}, stdin_closed(), 0, "", ""},
      {"stdout full", {a}, stdout_to(full), 3, "",
       "crid-export: standard output: No space left on device\n"},
      // The output's failure alone: no warning of a read it did not deliver.
      {"cut, stdout full", {cut}, stdout_to(full), 3, "",
       "crid-export: standard output: No space left on device\n"},
      {"cut, -o into a folder that is not there", {"-o", missing + "/a.sh", cut}, {}, 3, "",
       "crid-export: " + missing + "/a.sh: No such file or directory\n"},
      {"cut, --nfo -o a full device", {"--nfo", "-o", full, cut}, {}, 3, "",
       "crid-export: " + full + ": No space left on device\n"},
      {"cut, --json -o into a folder that is not there", {"--json", "-o", missing + "/a.json", cut},
       {}, 3, "", "crid-export: " + missing + "/a.json: No such file or directory\n"},
      {"/dev/stdin from a pipe", {"/dev/stdin"}, stdin_from(krimi), 0,
       krimi_script("/dev/stdin") + "\n", ""},
      {"FIFO without a writer", {fifo}, {}, 4, head_lines(fifo, "0") + kEmptyTail + "\n",
       "crid-export: " + fifo +
           ": incomplete: version at offset 0 does not fit in the file's 0 bytes\n"},
      {"- with standard input closed: an empty read", {"-"}, stdin_closed(), 4,
       head_lines("-", "0") + kEmptyTail + "\n",
       "crid-export: -: incomplete: version at offset 0 does not fit in the file's 0 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_run(run_tool(kExport, c.args, kUtc, c.options), c.status, c.out, c.err);
  }
  // An option after a file, with POSIXLY_CORRECT set as the box's C
  // library ignores it.
  expect_run(run_tool(kExport, {a, "-x"}, Env{"UTC", {"LC_ALL=C", "POSIXLY_CORRECT=1"}}), 1, "",
             "crid-export: unknown option '-x'\n" + std::string(kTry));
  EXPECT_EQ(read_file(a), krimi);
  EXPECT_EQ(read_file(b), crid_bytes(sommerfest()));
  EXPECT_EQ(read_file(out), krimi_script(a));
  EXPECT_EQ(others_in(dir_.path(), {"a.crid", "b.crid", "kurz.crid", "viele.crid", "a.sh",
                                    "a-link.crid", "loop.sh", "$(touch pwned).crid", "fifo",
                                    "sock", "datei", "schleife.crid", "voll"}),
            std::vector<std::string>{});
}

TEST_F(ExportE2eTest, HelpGoesToStandardOutput) {
  for (const char* option : {"-h", "--help"}) {
    RunResult r = run_tool(kExport, {option}, kUtc);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.compare(0, sizeof kUsage - 1, kUsage), 0) << r.out;
    EXPECT_NE(r.out.find("--output=FILE"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  // Either ends the run: the files named besides are not read.
  const std::string a = dir_.write("a.crid", crid_bytes(abendkrimi()));
  const RunResult help = run_tool(kExport, {"--json", "--help", a}, kUtc);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.find("Abendkrimi"), std::string::npos) << help.out;
  expect_run(run_tool(kExport, {a, "--version"}, kUtc), 0, "crid-export " CRID_VERSION "\n");
}

// A usage error names what was likely meant: a value given as a word of
// its own, a template that is a file, an option a slip away; a field named
// twice is one; a field of one format only says so.
TEST_F(ExportE2eTest, UsageErrorsNameTheLikelyIntent) {
  const std::string a = dir_.write("a.crid", crid_bytes(abendkrimi()));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c : {
           Case{{"--nfo", "episode", a}, "no CRID_FILE 'episode'; did you mean --nfo=episode?"},
           Case{{"--nfo", "--beside", "TVShow", a},
                "no CRID_FILE 'TVShow'; did you mean --nfo=TVShow?"},
           Case{{"--csv", "exact", a}, "no CRID_FILE 'exact'; did you mean --csv=exact?"},
           Case{{"--format", a}, "--format: the TEMPLATE '" + a +
                                     "' is a file; give --format=TEMPLATE CRID_FILE..."},
           Case{{"--format", a, a}, "--format: the TEMPLATE '" + a +
                                        "' is a file; give --format=TEMPLATE CRID_FILE..."},
           Case{{"--jsn", a}, "unknown option '--jsn'; did you mean '--json'?"},
           Case{{"--jsonn=1", a}, "unknown option '--jsonn'; did you mean '--json'?"},
           Case{{"--lsit", a}, "unknown option '--lsit'; did you mean '--list'?"},
           Case{{"--forse", a}, "unknown option '--forse'; did you mean '--force'?"},
           Case{{"--xyzzy", a}, "unknown option '--xyzzy'"},
           Case{{"--x", a}, "unknown option '--x'"},
           // As near to two: the first of them in the list of options.
           Case{{"--aso", a}, "unknown option '--aso'; did you mean '--json'?"},
           // Two edits at the most, of any kind: two letters too many, but
           // not three.
           Case{{"--forcexy", a}, "unknown option '--forcexy'; did you mean '--force'?"},
           Case{{"--jsonxxx", a}, "unknown option '--jsonxxx'"},
           Case{{"--csv", "--fields=title,id,title", a}, "--fields: 'title' is named twice"},
           Case{{"--format=%{error}", a},
                "--format: 'error' is no value of one recording (CSV only)"},
           Case{{"--format=%{pieces}", a},
                "--format: 'pieces' is no value of one recording (JSON only)"},
       }) {
    SCOPED_TRACE(c.message);
    expect_run(run_tool(kExport, c.args, kUtc), 1, "", "crid-export: " + c.message + "\n" + kTry);
  }
  // The list of fields says which are of one format only.
  const RunResult fields = run_tool(kExport, {"--format=%{x}", a}, kUtc);
  EXPECT_NE(fields.err.find(", pieces (JSON only), "), std::string::npos) << fields.err;
  EXPECT_NE(fields.err.find(", error (CSV only)\n"), std::string::npos) << fields.err;
  // An empty name is one too, and the brace after it closes it.
  for (const char* empty : {"--format=%{}", "--format=%{}}"}) {
    const RunResult r = run_tool(kExport, {empty, a}, kUtc);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("crid-export: --format: unknown field ''; known are filename, ", 0), 0u) << r.err;
  }
  // A word that is a file is one.
  const std::string episode = dir_.write("episode", crid_bytes(abendkrimi()));
  const RunResult file = run({"bash", "-c", "cd \"$1\" && exec " + tool_words(kExport) +
                                                "--nfo episode", "bash", dir_.path()});
  EXPECT_EQ(file.status, 0) << file.err;
  // A template with % or a backslash is one, even where a file has its name.
  dir_.write("%{title}", "");
  dir_.write("Titel\\n", "");
  expect_run(run({"bash", "-c", "cd \"$1\" && " + tool_words(kExport) + "--format '%{title}' a.crid && " +
                                    tool_words(kExport) + "--format 'Titel\\n' a.crid",
                  "bash", dir_.path()}),
             0, "AbendkrimiTitel\n");
  // --help and --version that cannot be written say why.
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    expect_run(run_tool(kExport, {option}, kUtc, stdout_closed()), 3, "",
               "crid-export: standard output: " + reason(EBADF) + "\n");
  }
}

// The forms of the command line that GNU tools accept.
TEST_F(ExportE2eTest, OptionForms) {
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  const std::string dashed = dir_.write("-krimi.crid", crid_bytes(abendkrimi()));
  const std::string out = dir_.file("krimi.sh");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", out, path}, {path, "-o", out}, {"--output=" + out, path},
        {"--output", out, path}, {"-o" + out, path}, {"-o", out, "--", path}}) {
    ASSERT_EQ(unlink(out.c_str()) == 0 || errno == ENOENT, true);
    expect_run(run_tool(kExport, args, kUtc), 0, "");
    EXPECT_EQ(read_file(out), krimi_script(path)) << args[0];
  }
  // A path that begins with "-" after "--".
  RunResult r = run({"bash", "-c", "cd \"$1\" && " + tool_words(kExport) + "-- -krimi.crid",
                     "bash", dir_.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, krimi_script("-krimi.crid") + "\n");
  EXPECT_EQ(read_file(dashed), crid_bytes(abendkrimi()));
}

TEST_F(ExportE2eTest, OutputFileIsReplacedWhole) {
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  // An existing longer script: replaced, its permission bits kept.
  const std::string out = dir_.write("krimi.sh", std::string(10000, '#'));
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  expect_run(run_tool(kExport, {"-o", out, path}, kUtc), 0, "");
  EXPECT_EQ(read_file(out), krimi_script(path));
  EXPECT_EQ(mode_of(out), 0640u);
  // A new one: 0666 less the umask.
  const std::string fresh = dir_.file("neu.sh");
  expect_run(run({"bash", "-c", "umask 027 && exec " + tool_words(kExport) + "-o \"$1\" \"$2\"",
                  "bash", fresh, path}),
             0, "");
  EXPECT_EQ(read_file(fresh), krimi_script(path));
  EXPECT_EQ(mode_of(fresh), 0640u);
  // Through a link: the file it names is replaced, the link stays.
  const std::string target = dir_.write("ziel.sh", "alt");
  const std::string link = dir_.file("link.sh");
  ASSERT_EQ(symlink("ziel.sh", link.c_str()), 0);
  expect_run(run_tool(kExport, {"-o", link, path}, kUtc), 0, "");
  EXPECT_EQ(read_file(target), krimi_script(path));
  char buf[64] = {};
  EXPECT_EQ(readlink(link.c_str(), buf, sizeof buf - 1), 7);
  // A dangling link: the file it names is made.
  const std::string dangling = dir_.file("offen.sh");
  ASSERT_EQ(symlink("neues-ziel.sh", dangling.c_str()), 0);
  expect_run(run_tool(kExport, {"-o", dangling, path}, kUtc), 0, "");
  EXPECT_EQ(read_file(dir_.file("neues-ziel.sh")), krimi_script(path));
  EXPECT_EQ(others_in(dir_.path(), {"abendkrimi.crid", "krimi.sh", "neu.sh", "ziel.sh", "link.sh",
                                    "offen.sh", "neues-ziel.sh"}),
            std::vector<std::string>{});
}

TEST_F(ExportE2eTest, OutputInAMissingFolderFails) {
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  const std::string out = dir_.file("fehlt/krimi.sh");
  expect_run(run_tool(kExport, {path, "-o", out}, kUtc), 3, "",
             "crid-export: " + out + ": No such file or directory\n");
}

// A failed write leaves the earlier script as it was and no temporary
// file: on a small file system of its own, filled up.
TEST_F(ExportE2eTest, FullFileSystemKeepsTheEarlierFile) {
  const std::string mnt = dir_.file("klein");
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string out = mnt + "/krimi.sh";
  ASSERT_EQ(TempDir::write_file(out, "alt\n"), true);
  ASSERT_EQ(TempDir::write_file(mnt + "/filler", std::string(64 * 1024, 'x')), false);
  CridSpec c = abendkrimi();
  c.epg_long_text = std::string(20000, 'l');
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(c));
  expect_run(run_tool(kExport, {"-o", out, path}, kUtc), 3, "",
             "crid-export: " + out + ": No space left on device\n");
  EXPECT_EQ(read_file(out), "alt\n");
  EXPECT_EQ(others_in(mnt, {"krimi.sh", "filler"}), std::vector<std::string>{});
}

// What a script sources is a script or nothing: for a missing path and a
// dangling link named like a command, nothing runs and no value is set.
TEST_F(ExportE2eTest, SourcingAFailedExportRunsNothing) {
  const OddPaths odd(dir_);
  for (const std::string& path : {odd.missing, odd.dangling}) {
    RunResult r = run({"bash", "-c",
                       "cd \"$1\" && source <(" + tool_words(kExport) +
                           "\"$2\"); echo \"[${crid_title-unset}]\"",
                       "bash", dir_.path(), path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[unset]\n");
    // A name with a blank is quoted.
    const std::string shown = path.find(' ') == std::string::npos ? path : "'" + path + "'";
    EXPECT_EQ(r.err, "crid-export: " + shown + ": No such file or directory\n");
    EXPECT_FALSE(file_exists(dir_.file("pwned")));
  }
}

// The loops of the manual page: each file's values replace the last's, a
// failed export leaves none behind, and a damaged file (status 4) is
// skipped by the first and kept, as far as it was read, by the second.
TEST_F(ExportE2eTest, LoopIdiomClearsAndSkips) {
  dir_.write("1.crid", crid_bytes(abendkrimi()));
  dir_.write("3.crid", crid_bytes(sommerfest()));
  const std::string fest = crid_bytes(sommerfest());
  dir_.write("4.crid", fest.substr(0, fest.size() - 10));
  struct Case {
    std::string take, out;
  };
  for (const Case& c : {
           Case{"if script=$(" + tool_words(kExport) + "-- \"$f\"); then eval \"$script\"; fi; ",
                "1.crid [Abendkrimi] [abendkrimi.002]\n"
                "2.crid [] []\n"
                "3.crid [Sommerfest am See] []\n"
                "4.crid [] []\n"},
           Case{"script=$(" + tool_words(kExport) +
                    "-- \"$f\"); case $? in 0|4) eval \"$script\" ;; esac; ",
                "1.crid [Abendkrimi] [abendkrimi.002]\n"
                "2.crid [] []\n"
                "3.crid [Sommerfest am See] []\n"
                "4.crid [Sommerfest am See] []\n"},
       }) {
    SCOPED_TRACE(c.take);
    RunResult r = run({"bash", "-c",
                       "cd \"$1\" && for f in 1.crid 2.crid 3.crid 4.crid; do "
                       "unset \"${!crid_@}\"; " + c.take +
                       "echo \"$f [${crid_title-}] [${crid_recording_control_file_2-}]\"; done",
                       "bash", dir_.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    const std::string said = "crid-export: 2.crid: No such file or directory\n"
                             "crid-export: 4.crid: incomplete: epg_long_text at offset ";
    EXPECT_EQ(r.err.compare(0, said.size(), said), 0) << r.err;
  }
}

// Cut anywhere before its end, the example is exported with a warning
// and status 4; whole, with neither.
TEST_F(ExportE2eTest, FileCutAtEveryOffset) {
  const std::string whole = crid_bytes(abendkrimi());
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::string path = dir_.write("cut.crid", whole.substr(0, cut));
    RunResult r = run_tool(kExport, {path}, kUtc);
    EXPECT_EQ(r.out.compare(0, 13, "#!/bin/bash\n\n"), 0);
    if (cut == whole.size()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.status, 4);
      const std::string warning = "crid-export: " + path + ": incomplete: ";
      EXPECT_EQ(r.err.compare(0, warning.size(), warning), 0) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    }
  }
}

// Sources `script` in bash and prints the named variables, each followed
// by a NUL byte.
RunResult source_and_print(const std::string& script, const std::vector<std::string>& names) {
  std::string command = "source \"$1\" || exit 9; printf '%s\\0'";
  for (const std::string& n : names) command += " \"$" + n + "\"";
  return run({"bash", "-c", command, "bash", script});
}

TEST_F(ExportE2eTest, SourcingGivesBackEveryTextAndRunsNothing) {
  const std::string marker = dir_.file("ran");
  std::string all_bytes;
  for (int b = 1; b <= 0xFF; ++b) {
    if (b != 0x05 && b != 0x8A) all_bytes += static_cast<char>(b);
  }
  CridSpec c;
  c.title = all_bytes;
  c.epg_short_text = "\"$HOME\" $(touch " + marker + ") `touch " + marker + "` \\ \\\\ \\\"";
  c.epg_long_text = "Zeile\x8A  zwei\x8A\x8A" "${HOME:?} ' '' \\$ !! $";
  c.pieces = {{"name mit blanks.001", -1, INT64_MAX, INT64_MIN},
              {"$(touch " + marker + ")", 0, 0, 0}};
  const std::string path = dir_.write("feindlich.crid", crid_bytes(c));
  const std::string script = dir_.file("feindlich.sh");
  ASSERT_EQ(run_tool(kExport, {"-o", script, path}, kUtc).status, 0);

  RunResult r = source_and_print(
      script, {"crid_filename", "crid_title", "crid_title_length", "crid_epg_short_text",
               "crid_epg_long_text", "crid_recording_control_file",
               "crid_recording_control_file_length", "crid_recording_control_file_2",
               "crid_start_timestamp_on_recording", "crid_end_timestamp_on_recording",
               "crid_absolute_start_time_of_recording"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string long_text = "Zeile\n  zwei\n\n${HOME:?} ' '' \\$ !! $";
  const std::vector<std::string> expected = {
      path, all_bytes, "253", c.epg_short_text, long_text, "name mit blanks.001", "19",
      "$(touch " + marker + ")", "9223372036854775807", "-9223372036854775808", "-1"};
  std::string joined;
  for (const std::string& e : expected) joined += e + '\0';
  EXPECT_EQ(r.out, joined);
  EXPECT_FALSE(file_exists(marker)) << "a command in a text ran";
  // Sourcing itself prints nothing.
  expect_run(run({"bash", "-c", "source \"$1\"", "bash", script}), 0, "");
}

// The text the reader makes of stored bytes: 0x00 and 0x05 left out,
// 0x8A a line feed.
std::string as_read(const std::string& stored) {
  std::string text;
  for (const char c : stored) {
    if (c == '\x00' || c == '\x05') continue;
    text += c == '\x8A' ? '\n' : c;
  }
  return text;
}

// How a text is written into the script: printable ASCII in double quotes,
// anything else in bash's $'...' form with \xHH for each other byte.
TEST_F(ExportE2eTest, ScriptValuesAreAsciiWords) {
  struct Case {
    std::string stored, written;
  };
  for (const Case& c : {
           Case{"Abendkrimi", "\"Abendkrimi\""},
           Case{"", "\"\""},
           Case{"\" $ ` \\ ' ~", "\"\\\" \\$ \\` \\\\ ' ~\""},
           Case{"K\xf6ln", "$'K\\xf6ln'"},
           Case{"a'b\\c\x8A" "d\t", "$'a\\'b\\\\c\\x0ad\\x09'"},
           Case{"\x81\x30\";touch x;#", "$'\\x810\";touch x;#'"},
           Case{"\x7f$`\x1b]0;t\x07", "$'\\x7f$`\\x1b]0;t\\x07'"},
           Case{"\xa4\\", "$'\\xa4\\\\'"},
           // Longer than the script writes at a time: one form throughout.
           Case{std::string(1023, 'a') + "$b" + std::string(2000, 'c'),
                "\"" + std::string(1023, 'a') + "\\$b" + std::string(2000, 'c') + "\""},
           Case{"'" + std::string(1500, 'a') + "\xf6", "$'\\'" + std::string(1500, 'a') + "\\xf6'"},
           // Each of the four special characters as the first byte.
           Case{"\"a", "\"\\\"a\""},
           Case{"\\a", "\"\\\\a\""},
           Case{"$a", "\"\\$a\""},
           Case{"`a", "\"\\`a\""},
           Case{"\\\xf6", "$'\\\\\\xf6'"},
           Case{"'\xf6", "$'\\'\\xf6'"},
           // The ends of printable ASCII, as they are in either form.
           Case{" ~\xf6~ ", "$' ~\\xf6~ '"},
       }) {
    SCOPED_TRACE(c.written);
    CridSpec recording;
    recording.title = c.stored;
    const RunResult r = run_tool(kExport, {dir_.write("form.crid", crid_bytes(recording))}, kUtc);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\ncrid_title=" + c.written + "\n"), std::string::npos) << r.out;
  }
  // A control byte at each place of a text of capitals and signs, which
  // the words of eight bytes are tested in: never raw.
  CridSpec recording;
  for (const char control : {'\x01', '\x1B', '\x1F', '\x7F'}) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string title = "ABEND-KRIMI:1234.";
      title[at] = control;
      recording.title = title;
      std::string written = "$'" + title.substr(0, at) + "\\x" + hex(std::string(1, control)) + title.substr(at + 1) + "'";
      const RunResult r = run_tool(kExport, {dir_.write("form.crid", crid_bytes(recording))}, kUtc);
      EXPECT_NE(r.out.find("\ncrid_title=" + written + "\n"), std::string::npos) << r.out;
    }
  }
}

// With --charset the script has the three guide texts decoded to UTF-8,
// their selectors gone, as JSON has them; names and paths keep their bytes.
TEST_F(ExportE2eTest, CharsetDecodesTheScriptsGuideTexts) {
  CridSpec recording;
  recording.title = "K\xf6ln";
  recording.epg_short_text = "\x15Stra\xc3\x9f" "e";
  recording.epg_long_text = "\x86Stra\xdf" "e\x87\x8Aneu";
  recording.pieces = {{"k\xf6ln.001", 0, 0, 0}};
  const std::string path = dir_.write("k\xf6ln.crid", crid_bytes(recording));
  struct Case {
    std::vector<std::string> options;
    std::string title, short_text, long_text;
  };
  for (const Case& c : {
           Case{{}, "$'K\\xf6ln'", "$'\\x15Stra\\xc3\\x9fe'", "$'\\x86Stra\\xdfe\\x87\\x0aneu'"},
           Case{{"--charset=latin1"}, "$'K\\xc3\\xb6ln'", "$'Stra\\xc3\\x9fe'",
                "$'Stra\\xc3\\x9fe\\x0aneu'"},
           Case{{"--charset=ISO-8859-5"}, "$'K\\xd1\\x96ln'", "$'Stra\\xc3\\x9fe'",
                "$'Stra\\xd0\\xbfe\\x0aneu'"},
       }) {
    SCOPED_TRACE(c.options.empty() ? "stored bytes" : c.options[0]);
    std::vector<std::string> args = c.options;
    args.push_back(path);
    const RunResult r = run_tool(kExport, args, kUtc);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\ncrid_title=" + c.title + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ncrid_epg_short_text=" + c.short_text + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("\ncrid_epg_long_text=" + c.long_text + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("\ncrid_filename=$'" + dir_.path() + "/k\\xf6ln.crid'\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\ncrid_recording_control_file=$'k\\xf6ln.001'\n"), std::string::npos);
  }
}

// Bash reads a script in its locale's characters, and a high byte can
// begin one that takes in the byte after it: a quote or a backslash in
// Big5, GBK or Shift_JIS, a digit and two more bytes in GB18030. Scripts
// of every lead byte before every byte that bash treats specially, and of
// random bytes, are sourced under eight locales (made with localedef in
// the test's folder): every value comes back exact and nothing runs.
TEST_F(ExportE2eTest, ScriptsGiveEveryValueUnderEveryLocale) {
  const std::string marker = dir_.file("ran");
  const std::string hostile = "\"';touch " + marker + ";#$(touch " + marker + ")`touch " +
                              marker + "`\\";
  const std::string specials = std::string("\"'\\$`!#&;|<>(){}[]*?~=% \t\n0123456789") + '\x8A';
  std::vector<std::string> shapes;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    const std::string l(1, static_cast<char>(lead));
    shapes.push_back(l);
    for (const char s : specials) {
      shapes.push_back(l + s + hostile);
      shapes.push_back(l + s + l + "0" + s + hostile + l);
    }
  }
  std::mt19937 random(33);
  for (int k = 0; k < 1000; ++k) {
    std::string text(1 + random() % 40, ' ');
    for (char& c : text) c = static_cast<char>(1 + random() % 255);
    shapes.push_back(text);
  }
  CridSpec c;
  c.title = shapes[0];
  c.epg_short_text = "\x81\x30" + hostile;
  c.epg_long_text = "\x81\x30\x81\x30\x8A" + hostile;
  for (std::size_t k = 1; k < shapes.size(); ++k) c.pieces.push_back({shapes[k], 0, 0, 0});
  const std::string path = dir_.write("feindlich.crid", crid_bytes(c));
  const std::string script = dir_.file("feindlich.sh");
  ASSERT_EQ(run_tool(kExport, {"-o", script, path}, kUtc).status, 0);
  const std::string written = read_file(script);
  EXPECT_TRUE(std::all_of(written.begin(), written.end(),
                          [](char b) { return b == '\n' || (b >= 0x20 && b <= 0x7E); }))
      << "the script is not printable ASCII";

  std::string expected;
  for (const std::string* t : {&c.title, &c.epg_short_text, &c.epg_long_text}) {
    expected += as_read(*t) + '\0';
  }
  for (const PieceSpec& p : c.pieces) expected += as_read(p.control_file) + '\0';
  const std::string print =
      "set -u; source \"$1\" || exit 9; printf '%s\\0' \"$crid_title\" \"$crid_epg_short_text\" "
      "\"$crid_epg_long_text\" \"$crid_recording_control_file\"; "
      "for ((i = 2; i <= crid_number_of_recorded_pieces; i++)); do "
      "v=crid_recording_control_file_$i; printf '%s\\0' \"${!v}\"; done";
  // Taken from CRID_TEST_LOCALES where a caller made them once, else made
  // here.
  const char* made_before = std::getenv("CRID_TEST_LOCALES");
  const std::string cached = made_before ? made_before : "";
  const std::string locales = dir_.file("locales");
  ASSERT_EQ(mkdir(locales.c_str(), 0755), 0);
  struct Locale {
    const char *name, *source, *charmap;
  };
  int built = 0;
  for (const Locale& l : {Locale{"C", nullptr, nullptr}, Locale{"C.UTF-8", nullptr, nullptr},
                          Locale{"zh_CN.GB18030", "zh_CN", "GB18030"},
                          Locale{"zh_CN.GBK", "zh_CN", "GBK"},
                          Locale{"zh_TW.BIG5", "zh_TW", "BIG5"},
                          Locale{"zh_HK.BIG5-HKSCS", "zh_HK", "BIG5-HKSCS"},
                          Locale{"ja_JP.SHIFT_JIS", "ja_JP", "SHIFT_JIS"},
                          Locale{"ja_JP.EUC-JP", "ja_JP", "EUC-JP"}}) {
    SCOPED_TRACE(l.name);
    if (l.source != nullptr) {
      // Status 1 is a warning (Shift_JIS is not ASCII-compatible).
      const std::string made_at = locales + "/" + l.name;
      if (!cached.empty() && file_exists(cached + "/" + l.name + "/LC_CTYPE")) {
        run({"cp", "-r", cached + "/" + l.name, made_at});
      } else {
        run({"localedef", "--no-archive", "-i", l.source, "-f", l.charmap, made_at});
      }
      if (!file_exists(made_at + "/LC_CTYPE")) {
        std::printf("skipped: localedef made no %s\n", l.name);
        continue;
      }
      ++built;
    }
    RunOptions o;
    o.env = {"LC_ALL=" + std::string(l.name), "LOCPATH=" + locales};
    const RunResult r = run({"bash", "-c", print, "bash", script}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == expected) << "values differ under " << l.name;
    EXPECT_FALSE(file_exists(marker)) << "a command in a text ran";
  }
  if (built == 0) GTEST_SKIP() << "localedef made none of the locales";
}

TEST_F(ExportE2eTest, ScriptsPassShellcheck) {
  if (run({"shellcheck", "--version"}).status != 0) GTEST_SKIP() << "no shellcheck";
  CridSpec hostile;
  hostile.title = "\"$x\" `y` \\";
  hostile.pieces = {{"a b", 0, 0, 0}, {"$(c)", 1, 1, 1}};
  for (const CridSpec& c : {abendkrimi(), sommerfest(), hostile, CridSpec()}) {
    const std::string path = dir_.write("rec.crid", crid_bytes(c));
    const std::string script = dir_.file("rec.sh");
    ASSERT_EQ(run_tool(kExport, {"-o", script, path}, kUtc).status, 0);
    expect_run(run({"shellcheck", "-e", "SC2034", script}), 0, "");
  }
}

// On a terminal every output, the report's too, goes through the one
// escaper: no escape sequence, bell or control of the writing direction
// of a title, a name or a path reaches it. Through a pipe the bytes stay.
TEST_F(ExportE2eTest, TerminalsGetNothingThatSteersThem) {
  CridSpec c = abendkrimi();
  c.title = "\x15" "Krimi \xE2\x80\xAE" "gpj.exe";  // UTF-8: U+202E.
  c.pieces = {{"teil\x1B]0;owned\x07" "1", 0, 0, 0}};
  const std::string path = dir_.write("rechts\xE2\x80\xAE.crid", crid_bytes(c));
  struct Case {
    std::vector<std::string> args;  // crid-export's; crid-report's after "report".
    std::string shown;  // What a UTF-8 terminal shows of the title.
    bool ascii;         // The output is ASCII, through a pipe too.
  };
  for (const Case& k : {
           Case{{path}, "$'\\x15Krimi \\xe2\\x80\\xaegpj.exe'", true},
           Case{{"--charset=latin1", path}, "$'Krimi \\xe2\\x80\\xaegpj.exe'", true},
           Case{{"--list", path}, "Krimi <U+202E>gpj.exe", false},
           Case{{"--csv", "--fields=title", path}, "title\r\nKrimi <U+202E>gpj.exe\r\n", false},
           Case{{"--format=%{title}|%{recording_control_file}|%{filename}\\n", path},
                "Krimi <U+202E>gpj.exe|teil\\x1b]0;owned\\x071|" + dir_.path() +
                    "/rechts<U+202E>.crid\n",
                false},
           Case{{"--json", path}, "\"Krimi <U+202E>gpj.exe\"", false},
           Case{{"--nfo", path}, "<title>Krimi <U+202E>gpj.exe</title>", false},
           Case{{"report", path}, "Titel           : Krimi <U+202E>gpj.exe\n", false},
       }) {
    SCOPED_TRACE(k.args[0]);
    const bool report = k.args[0] == "report";
    const Tool& tool = report ? kReport : kExport;
    const std::vector<std::string> args =
        report ? std::vector<std::string>{k.args[1]} : k.args;
    const Env utf8{"UTC", {"LC_ALL=C.UTF-8"}};
    RunOptions o;
    o.stdout_terminal = true;
    const RunResult t = run_tool(tool, args, utf8, o);
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_NE(t.out.find(k.shown), std::string::npos) << t.out;
    for (const char* steering : {"\x1B", "\x07", "\xE2\x80\xAE"}) {
      EXPECT_EQ(t.out.find(steering), std::string::npos) << hex(steering) << " in " << t.out;
    }
    o.stdout_terminal = false;
    const RunResult piped = run_tool(tool, args, utf8, o);
    EXPECT_EQ(piped.out.find("<U+202E>"), std::string::npos) << piped.out;
    EXPECT_EQ(piped.out.find("\xE2\x80\xAE") == std::string::npos, k.ascii) << piped.out;
  }
}

// A UTF-8 terminal is handed whole characters: a long title whose pieces
// would end inside one is shown without a byte of it escaped.
TEST_F(ExportE2eTest, TerminalsGetWholeCharactersOfLongTexts) {
  // Characters of two, three and four bytes after one to four plain ones,
  // so that the pieces end at every place inside one.
  for (const std::string character : {"\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x93\xBA"}) {
    for (const std::string lead : {"a", "ab", "abc", "abcd"}) {
      CridSpec c = abendkrimi();
      c.title = "\x15" + lead;  // UTF-8.
      while (c.title.size() < 160000) c.title += character;
      const std::string path = dir_.write("lang.crid", crid_bytes(c));
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"--json", "--fields=title", path},
            std::vector<std::string>{"--nfo", path}}) {
        SCOPED_TRACE(args[0] + " after " + lead + ": " + hex(character));
        RunOptions o;
        o.stdout_terminal = true;
        const RunResult t = run_tool(kExport, args, Env{"UTC", {"LC_ALL=C.UTF-8"}}, o);
        EXPECT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(t.out.find("\\x"), std::string::npos);
        EXPECT_NE(t.out.find(c.title.substr(1)), std::string::npos);
      }
    }
  }
}

// Messages as a new user reads them: a usage error is one line and where
// to learn more, an abbreviation that fits several options names them, a
// path is quoted where it is empty or holds a blank, a quote or a colon,
// and its control codes are shown as the terminal's escaper shows them.
// Kinds go in any case.
TEST_F(ExportE2eTest, MessagesSayWhatIsWrong) {
  const std::string a = dir_.write("a.crid", crid_bytes(abendkrimi()));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string d = dir_.path() + "/";
  for (const Case& c : {
           Case{{"--n", a}, 1,
                "crid-export: option '--n' is ambiguous; possibilities: '--nfo' '--name'\n" +
                    std::string(kTry)},
           Case{{"--ver", a}, 1,
                "crid-export: option '--ver' is ambiguous; possibilities: '--version' "
                "'--verbose'\n" + std::string(kTry)},
           Case{{"--nfo=kino", a}, 1,
                "crid-export: unknown kind 'kino'; known are movie, episode, tvshow\n" +
                    std::string(kTry)},
           Case{{""}, 2, "crid-export: '': No such file or directory\n"},
           Case{{d + "a b"}, 2, "crid-export: '" + d + "a b': No such file or directory\n"},
           Case{{d + "a\tb"}, 2, "crid-export: '" + d + "a\\x09b': No such file or directory\n"},
           Case{{d + "a:b"}, 2, "crid-export: '" + d + "a:b': No such file or directory\n"},
           Case{{d + "it's"}, 2, "crid-export: \"" + d + "it's\": No such file or directory\n"},
           Case{{d + "it's $x"}, 2,
                "crid-export: '" + d + "it'\\''s $x': No such file or directory\n"},
           Case{{d + "\"q\""}, 2, "crid-export: '" + d + "\"q\"': No such file or directory\n"},
       }) {
    SCOPED_TRACE(c.args[0]);
    expect_run(run_tool(kExport, c.args, kUtc), c.status, "", c.err);
  }
  // Bytes past ASCII as the locale's terminal takes them: without UTF-8
  // each byte 0x80 to 0x9F is a C1 control; under UTF-8 the characters
  // U+0080 to U+009F are, and a byte that is no part of UTF-8 is shown
  // too, and so are the controls of the writing direction.
  struct Shown {
    std::string name, in_c, in_utf8;
  };
  const Env utf8{"UTC", {"LC_ALL=C.UTF-8"}};
  for (const Shown& s : {
           Shown{"plain-\xC3\xB6", "plain-\xC3\xB6", "plain-\xC3\xB6"},
           Shown{"plain-\xC3\x84", "plain-\xC3\\x84", "plain-\xC3\x84"},
           Shown{"c1-\xC2\x85\xC2\x9F\xC2\xA0", "c1-\xC2\\x85\xC2\\x9f\xC2\xA0",
                 "c1-\\xc2\\x85\\xc2\\x9f\xC2\xA0"},
           Shown{"csi-\x9B" "31m", "csi-\\x9b" "31m", "csi-\\x9b" "31m"},
           Shown{"rechts-\xE2\x80\xAE" "gpj.crid", "rechts-\xE2\\x80\xAE" "gpj.crid",
                 "rechts-<U+202E>gpj.crid"},
           Shown{"\xE2\x81\xA6\xE2\x80\x8F\xD8\x9C\xE2\x80\xAA",
                 "\xE2\\x81\xA6\xE2\\x80\\x8f\xD8\\x9c\xE2\\x80\xAA",
                 "<U+2066><U+200F><U+061C><U+202A>"},
       }) {
    SCOPED_TRACE(s.in_c);
    expect_run(run_tool(kExport, {d + s.name}, kUtc), 2, "",
               "crid-export: " + d + s.in_c + ": No such file or directory\n");
    expect_run(run_tool(kExport, {d + s.name}, utf8), 2, "",
               "crid-export: " + d + s.in_utf8 + ": No such file or directory\n");
  }
  for (const char* kind : {"--nfo=MOVIE", "--nfo=Episode", "--nfo=tvShow"}) {
    SCOPED_TRACE(kind);
    const RunResult r = run_tool(kExport, {kind, a}, kUtc);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(run_tool(kExport, {"--nfo=EPISODE", a}, kUtc).out, run_tool(kExport, {"--nfo=episode", a}, kUtc).out);
}

// On a UTF-8 terminal the C1 controls U+0080 to U+009F are shown as the
// bytes they are, and from U+00A0 on a character is shown as it is; DEL
// and the C0 controls are escaped, a blank is kept.
TEST_F(ExportE2eTest, TerminalsShowTheEdgesOfTheControls) {
  const std::string name = "a\xC2\x80" "b\xC2\x9F" "c\xC2\xA0" "d\x7F" "e\x1F" "f g.crid";
  const std::string path = dir_.write(name, crid_bytes(abendkrimi()));
  RunOptions o;
  o.stdout_terminal = true;
  expect_run(run_tool(kExport, {"--format=%{filename}\\n", path}, Env{"UTC", {"LC_ALL=C.UTF-8"}}, o), 0,
             dir_.path() + "/a\\xc2\\x80b\\xc2\\x9fc\xC2\xA0" "d\\x7fe\\x1ff g.crid\n");
}

}  // namespace
