// Hostile files end in bounded memory and time: run with a 64 MiB
// address-space limit (where the build and the wrapper allow one) and a
// guard that ends a run that hangs.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "present/charset.h"
#include "record/crid_record.h"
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

// Crafted files of S bytes take at most 32 MiB + 24 * S of memory, each
// tool and the JSON, under an address-space limit of just that: pieces whose
// names go back over one long name again and again (the reader decodes it
// once), a sparse file whose title is 2 GiB of zero bytes (an empty title
// takes no memory, on 32-bit boxes too), and a sparse 100 GiB file that
// announces 2^31 - 1 pieces (more than a field can reach).
TEST_F(LimitsE2eTest, CraftedFilesTakeMemoryInProportion) {
  struct Case {
    std::string what;
    std::string bytes;
    std::int64_t size;  // Of the file, made sparse past the bytes.
  };
  std::vector<Case> cases;
  for (const std::size_t length : {1000u, 65536u, 1u << 20}) {
    // A name of `length` bytes, then a piece whose length goes back to just
    // before it, so the count repeats the pair as far as the room allows.
    const std::string name(length, 'n');
    const std::int64_t size = 54 + 2 * 24 + static_cast<std::int64_t>(length) + 8;
    Bytes b = crid_head(CridSpec());
    b.i32(0).i32(static_cast<std::int32_t>((size - 54) / 24));
    b.text(name).i32(1).i64(2).i64(3);
    b.i32(-static_cast<std::int32_t>(length + 48)).i32(4).i64(5).i64(6).i32(0).i32(0);
    cases.push_back({"pieces going back over a name of " + std::to_string(length) + " bytes",
                     b.str(), size});
  }
  Bytes title = crid_head(CridSpec());
  title.i32(INT32_MAX - 50);
  cases.push_back({"a title of 2 GiB of zero bytes", title.str(), std::int64_t{1} << 31});
  CridSpec huge;
  huge.piece_count = INT32_MAX;
  cases.push_back({"2^31 - 1 pieces in 100 GiB", crid_bytes(huge), std::int64_t{100} << 30});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.write("rec.crid", c.bytes);
    ASSERT_EQ(truncate(path.c_str(), c.size), 0);
    CridRecord record;
    const ReadNote note = record.read_crid_file(path);
    ASSERT_FALSE(note.complete());
    const std::string warning = ": " + path + ": incomplete: " + note.message() + "\n";
    RunOptions o = limited();
    const std::int64_t bound = (32 << 20) + 24 * std::min<std::int64_t>(c.size, 1 << 30);
    if (o.memory_limit_bytes > 0) o.memory_limit_bytes = static_cast<long>(bound);
    struct Run {
      const char* env;
      std::string built;
      std::vector<std::string> args;
      int status;
      std::string out, err;
    };
    for (const Run& t :
         {Run{"CRID_REPORT", CRID_REPORT_BUILT, {path}, 0, record.report_text() + "\n",
              "crid-report" + warning},
          Run{"CRID_EXPORT", CRID_EXPORT_BUILT, {path}, 4, record.shell_script_text() + "\n",
              "crid-export" + warning},
          Run{"CRID_EXPORT", CRID_EXPORT_BUILT, {"--json", path}, 4,
              record.json_text(note, default_charset()) + "\n", "crid-export" + warning}}) {
      SCOPED_TRACE(t.args[0]);
      const RunResult r = run(tool_command(t.env, t.built, t.args), o);
      EXPECT_EQ(r.status, t.status);
      EXPECT_EQ(r.err, t.err);
      // Megabytes of output: only where they part.
      const auto parted = std::mismatch(r.out.begin(), r.out.end(), t.out.begin(), t.out.end());
      EXPECT_TRUE(r.out == t.out) << r.out.size() << " bytes, not " << t.out.size()
                                  << "; they part at " << parted.first - r.out.begin();

    }
  }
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
