// Hostile files end in bounded memory and time: run with a 64 MiB
// address-space limit (where the build and the wrapper allow one) and a
// guard that ends a run that hangs.

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "test_support.h"

namespace {

// A sanitizer's shadow memory or an emulator needs more address space
// than the tools themselves: the limit then stays off.
RunOptions limited() {
  RunOptions o;
  const char* wrapper = std::getenv("CRID_WRAPPER");
  if (!CRID_SANITIZED && !(wrapper && *wrapper)) o.memory_limit_bytes = 64L << 20;
  o.timeout_seconds = 30;
  return o;
}

RunResult tool(const char* env_name, const std::string& built, const std::string& path) {
  return run(tool_command(env_name, built, {path}), limited());
}

class LimitsE2eTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

// A count that the file cannot back allocates nothing: the head is
// reported without pieces, with a warning.
TEST_F(LimitsE2eTest, HugeCountInASmallFileAllocatesNothing) {
  CridSpec c;
  c.piece_count = 2147483647;
  const std::string path = dir_.write("riesig.crid", crid_bytes(c));
  ASSERT_EQ(crid_bytes(c).size(), 62u);
  const std::string why =
      ": incomplete: the file announces 2147483647 recorded pieces but has room for at most 0 "
      "(8 bytes after the count)\n";
  RunResult r = tool("CRID_REPORT", CRID_REPORT_BUILT, path);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Anzahl FMPEG    : 0\n\nAus dem Inhalt:\n"), std::string::npos);
  EXPECT_EQ(r.err, "crid-report: " + path + why);
  r = tool("CRID_EXPORT", CRID_EXPORT_BUILT, path);
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find("crid_number_of_recorded_pieces=0\n"), std::string::npos);
  EXPECT_EQ(r.err, "crid-export: " + path + why);
}

TEST_F(LimitsE2eTest, CountOfExactlyTheRoomIsReported) {
  const int count = 100000;
  Bytes b = crid_head(CridSpec());
  b.i32(0).i32(count).raw(std::string(24 * count + 8, '\0'));
  const std::string path = dir_.write("voll.crid", b.str());
  RunResult r = tool("CRID_REPORT", CRID_REPORT_BUILT, path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Anzahl FMPEG    : 100000\nFMPEG Datei #1  : \n"), std::string::npos);
  EXPECT_NE(r.out.find("FMPEG Datei #100000  : \n\nAus dem Inhalt:\n\n\n"), std::string::npos);
  r = tool("CRID_EXPORT", CRID_EXPORT_BUILT, path);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("crid_end_timestamp_on_recording_100000=0\n"), std::string::npos);
}

TEST_F(LimitsE2eTest, FifoWithoutWriterEnds) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  RunResult r = tool("CRID_REPORT", CRID_REPORT_BUILT, fifo);
  EXPECT_EQ(r.status, 0) << "-1 means it hung";
  EXPECT_NE(r.out.find("Dateiname       : " + fifo + "\n"), std::string::npos);
}

// A pipe longer than any crid file is refused once 64 MiB have been read;
// holding them takes more than the tools' usual limit, but no more.
TEST_F(LimitsE2eTest, EndlessPipeIsRefused) {
  std::string command = "exec";
  for (const std::string& a : tool_command("CRID_REPORT", CRID_REPORT_BUILT, {"/dev/stdin"})) {
    command += " '" + a + "'";
  }
  RunOptions o = limited();
  if (o.memory_limit_bytes > 0) o.memory_limit_bytes = 128L << 20;
  expect_run(run({"bash", "-c", "head -c 100000000 /dev/zero | " + command}, o), 3, "",
             "crid-report: /dev/stdin: more than 64 MiB to read, far more than a crid file "
             "holds\n");
}

}  // namespace
