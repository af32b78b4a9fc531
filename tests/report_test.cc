#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "expected_reports.h"
#include "record/crid_record.h"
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

TEST_F(ReportTest, WritesANewFileExactly) {
  TempDir dir;
  fill_example(record_);
  const std::string path = dir.file("bericht.txt");
  ASSERT_TRUE(record_.write_report(path));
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
  ASSERT_TRUE(record_.write_report(path));
  EXPECT_EQ(read_file(path), record_.report_text());
}

TEST_F(ReportTest, ImpossiblePathReturnsFalse) {
  TempDir dir;
  EXPECT_FALSE(record_.write_report(dir.file("fehlt/bericht.txt")));
  EXPECT_FALSE(record_.write_report(dir.path()));
  EXPECT_FALSE(file_exists(dir.file("fehlt")));
}

}  // namespace
