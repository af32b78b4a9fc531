// crid-export as a user runs it, and its scripts as bash sources them.
// CRID_EXPORT and CRID_WRAPPER select another build to test.

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "example_recordings.h"
#include "test_support.h"

namespace {

RunResult crid_export(const std::vector<std::string>& args) {
  return run(tool_command("CRID_EXPORT", CRID_EXPORT_BUILT, args));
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
         "crid_epg_long_text=\"Eine Kommissarin ermittelt.\n"
         "Folge 12 der Reihe.\"\n";
}

class ExportE2eTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(ExportE2eTest, ExampleRecording) {
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  expect_run(crid_export({path}), 0, krimi_script(path) + "\n");
}

TEST_F(ExportE2eTest, FreshRecordHasNoPieceLines) {
  const std::string path = dir_.write("leer.crid", "");
  expect_run(crid_export({path}), 0, head_lines(path, "0") + kEmptyTail + "\n");
}

TEST_F(ExportE2eTest, NegativeCountHasNoPieceLines) {
  CridSpec c;
  c.piece_count = -5;
  const std::string path = dir_.write("neg.crid", crid_bytes(c));
  expect_run(crid_export({path}), 0, head_lines(path, "-5") + kEmptyTail + "\n");
}

TEST_F(ExportE2eTest, OneAndThreePieces) {
  CridSpec c;
  c.pieces = {{"eins", 1, 2, 3}};
  const std::string one = dir_.write("eins.crid", crid_bytes(c));
  expect_run(crid_export({one}), 0,
             head_lines(one, "1") +
                 "crid_recording_control_file_length=\"4\"\n"
                 "crid_recording_control_file=\"eins\"\n"
                 "crid_absolute_start_time_of_recording=1\n"
                 "crid_start_timestamp_on_recording=2\n"
                 "crid_end_timestamp_on_recording=3\n" +
                 kEmptyTail + "\n");
  c.pieces = {{"a", 1, 2, 3}, {"b c", -1, INT64_MIN, INT64_MAX}, {"", 7, 8, 9}};
  const std::string three = dir_.write("drei.crid", crid_bytes(c));
  expect_run(crid_export({three}), 0,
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
  RunResult r = crid_export({path});
  EXPECT_EQ(r.status, 0);
  for (const char* line : {"\ncrid_protected_flag=-1\n", "\ncrid_id=12884901893\n",
                           "\ncrid_version=-1\n", "\ncrid_series_id=-2147483648\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

TEST_F(ExportE2eTest, OutputFileReplacesALongerOne) {
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  const std::string out = dir_.write("krimi.sh", std::string(10000, '#'));
  expect_run(crid_export({path, out, "ignored"}), 0, "");
  EXPECT_EQ(read_file(out), krimi_script(path));
}

TEST_F(ExportE2eTest, EmptyOutputPathMeansStandardOutput) {
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  expect_run(crid_export({path, ""}), 0, krimi_script(path) + "\n");
}

TEST_F(ExportE2eTest, OutputInAMissingFolderFails) {
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  const std::string out = dir_.file("fehlt/krimi.sh");
  expect_run(crid_export({path, out}), 3, "",
             "crid-export: " + out + ": No such file or directory\n");
}

TEST_F(ExportE2eTest, FailedWritesFail) {
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  expect_run(crid_export({path, "/dev/full"}), 3, "",
             "crid-export: /dev/full: No space left on device\n");
  RunOptions o;
  o.stdout_path = "/dev/full";
  expect_run(run(tool_command("CRID_EXPORT", CRID_EXPORT_BUILT, {path}), o), 3, "",
             "crid-export: standard output: No space left on device\n");
}

TEST_F(ExportE2eTest, EntryOutcomesAsForTheReport) {
  expect_run(crid_export({}), 1, "");
  const std::string missing = dir_.file("fehlt.crid");
  expect_run(crid_export({missing, dir_.file("x.sh")}), 2,
             "Die Aufnahme \"" + missing + "\" konnte nicht gefunden werden!\n");
  EXPECT_FALSE(file_exists(dir_.file("x.sh")));
  CridSpec c;
  c.piece_count = 4;
  const std::string many = dir_.write("viele.crid", crid_bytes(c));
  expect_run(crid_export({many}), 3, "",
             "crid-export: " + many +
                 ": the file announces 4 recorded pieces but has room for at most 0 "
                 "(8 bytes after the count)\n");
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
  ASSERT_EQ(crid_export({path, script}).status, 0);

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

TEST_F(ExportE2eTest, ScriptsPassShellcheck) {
  if (run({"shellcheck", "--version"}).status != 0) GTEST_SKIP() << "no shellcheck";
  CridSpec hostile;
  hostile.title = "\"$x\" `y` \\";
  hostile.pieces = {{"a b", 0, 0, 0}, {"$(c)", 1, 1, 1}};
  for (const CridSpec& c : {abendkrimi(), sommerfest(), hostile, CridSpec()}) {
    const std::string path = dir_.write("rec.crid", crid_bytes(c));
    const std::string script = dir_.file("rec.sh");
    ASSERT_EQ(crid_export({path, script}).status, 0);
    expect_run(run({"shellcheck", "-e", "SC2034", script}), 0, "");
  }
}

}  // namespace
