// Hostile files end in bounded memory and time: run with an address-space
// limit (where the build and the wrapper allow one) and a guard that ends a
// run that hangs.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "example_recordings.h"
#include "present/charset.h"
#include "present/json.h"
#include "present/nfo.h"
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
  RunResult r = run_tool(kReport, {path}, kUtc, limited());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Anzahl FMPEG    : 0\n\nAus dem Inhalt:\n"), std::string::npos);
  EXPECT_EQ(r.err, "crid-report: " + path + why);
  r = run_tool(kExport, {path}, kUtc, limited());
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find("crid_number_of_recorded_pieces=0\n"), std::string::npos);
  EXPECT_EQ(r.err, "crid-export: " + path + why);
}

TEST_F(LimitsE2eTest, CountOfExactlyTheRoomIsReported) {
  const int count = 100000;
  Bytes b = crid_head(CridSpec());
  b.i32(0).i32(count).raw(std::string(24 * count + 8, '\0'));
  const std::string path = dir_.write("voll.crid", b.str());
  RunResult r = run_tool(kReport, {path}, kUtc, limited());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Anzahl FMPEG    : 100000\nFMPEG Datei #1  : \n"), std::string::npos);
  EXPECT_NE(r.out.find("FMPEG Datei #100000  : \n\nAus dem Inhalt:\n\n\n"), std::string::npos);
  r = run_tool(kExport, {path}, kUtc, limited());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("crid_end_timestamp_on_recording_100000=0\n"), std::string::npos);
}

TEST_F(LimitsE2eTest, FifoWithoutWriterEnds) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  RunResult r = run_tool(kReport, {fifo}, kUtc, limited());
  EXPECT_EQ(r.status, 0) << "-1 means it hung";
  EXPECT_NE(r.out.find("Dateiname       : " + fifo + "\n"), std::string::npos);
}

// A name of `length` bytes of `byte`, then a piece whose length goes back to
// just before it, so the count repeats the pair as far as the room allows;
// made sparse up to `size` bytes (at least the bytes themselves).
std::string stepping_back_over_a_name(std::size_t length, char byte, std::int64_t& size) {
  size = std::max<std::int64_t>(size, 54 + 2 * 24 + static_cast<std::int64_t>(length) + 8);
  Bytes b = crid_head(CridSpec());
  b.i32(0).i32(static_cast<std::int32_t>((size - 54) / 24));
  b.text(std::string(length, byte)).i32(1).i64(2).i64(3);
  b.i32(-static_cast<std::int32_t>(length + 48)).i32(4).i64(5).i64(6).i32(0).i32(0);
  return b.str();
}

// `count` pieces, the first of which takes a name that reaches to near the
// end of the file, every later one a length of -28: each goes back 4 bytes,
// so the reader steps back through the file a little at a time.
std::string stepping_back_4_bytes(std::int32_t count) {
  const std::int64_t size = 28 * std::int64_t{count} + 100000;
  Bytes b = crid_head(CridSpec());
  b.i32(0).i32(count).i32(static_cast<std::int32_t>((size - 62 - 20 - 100) / 4 * 4));
  while (static_cast<std::int64_t>(b.str().size()) + 4 <= size) b.i32(-28);
  return b.str();
}

// Each tool and mode on the crid file at `path`, with what it must give.
struct Mode {
  const Tool& tool;
  std::vector<std::string> args;
  int status;
  std::string out, err;
};
std::vector<Mode> every_mode(const std::string& path, int incomplete_status) {
  CridRecord record;
  const ReadNote note = record.read_crid_file(path);
  const std::string warning =
      note.complete() ? "" : ": " + path + ": incomplete: " + note.message() + "\n";
  const int status = note.complete() ? 0 : incomplete_status;
  return {Mode{kReport, {path}, 0, record.report_text() + "\n",
               warning.empty() ? "" : "crid-report" + warning},
          Mode{kExport, {path}, status, record.shell_script_text() + "\n",
               warning.empty() ? "" : "crid-export" + warning},
          Mode{kExport, {"--json", path}, status,
               record_text(JsonWriter(default_charset()), record, note),
               warning.empty() ? "" : "crid-export" + warning},
          Mode{kExport, {"--nfo", path}, status,
               record_text(NfoWriter(NfoKind::kMovie, default_charset()), record, note),
               warning.empty() ? "" : "crid-export" + warning}};
}

// Crafted files of S bytes take at most 32 MiB + 6 * S of memory, each
// tool and mode, under an address-space limit of just that: pieces whose
// names go back over one long name again and again (the reader decodes it
// once), 16 MiB of pieces going back over a name of sixteen 0x01 bytes
// (each six bytes of JSON), and pieces that step back 4 bytes at a time.
TEST_F(LimitsE2eTest, CraftedFilesTakeMemoryInProportion) {
  struct Case {
    std::string what;
    std::string bytes;
    std::int64_t size;  // Of the file, made sparse past the bytes.
  };
  std::vector<Case> cases;
  for (const std::size_t length : {1000u, 65536u, 1u << 20}) {
    std::int64_t size = 0;
    const std::string bytes = stepping_back_over_a_name(length, 'n', size);
    cases.push_back({"pieces going back over a name of " + std::to_string(length) + " bytes",
                     bytes, size});
  }
  std::int64_t size = 16 << 20;
  const std::string ones = stepping_back_over_a_name(16, '\x01', size);
  cases.push_back({"16 MiB of pieces going back over a name of 0x01 bytes", ones, size});
  const std::string steps = stepping_back_4_bytes(100000);
  cases.push_back({"pieces stepping back 4 bytes", steps,
                   static_cast<std::int64_t>(steps.size())});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.write("rec.crid", c.bytes);
    ASSERT_EQ(truncate(path.c_str(), c.size), 0);
    RunOptions o = limited();
    const std::int64_t bound = (32 << 20) + 6 * c.size;
    if (o.memory_limit_bytes > 0) o.memory_limit_bytes = static_cast<long>(bound);
    for (const Mode& t : every_mode(path, 4)) {
      SCOPED_TRACE(t.args[0]);
      // Output of up to 200 MB goes through sha256sum, not into the test.
      const std::string command = "set -o pipefail; " + tool_words(t.tool, t.args);
      const RunResult r = run({"bash", "-c", command + "| sha256sum"}, o);
      EXPECT_EQ(r.status, t.status);
      EXPECT_EQ(r.err, t.err);
      EXPECT_EQ(r.out, run({"sha256sum"}, stdin_from(t.out)).out) << t.out.size() << " bytes";
    }
  }
}

// A long text of 16 MiB whose every byte becomes three in UTF-8 (0xA1 is
// U+2018 in ISO-8859-7, U+0E01 in ISO-8859-11, U+201D in ISO-8859-13):
// every mode holds one decoded copy of it at a time while it writes it, and
// so stays within 32 MiB + 6 * S, under each single-byte table.
TEST_F(LimitsE2eTest, TextsThatTripleStayWithinTheBound) {
  // The long text, and the title of a series recording, which the .nfo and
  // the listing join with the short text.
  CridSpec recording = abendkrimi();
  recording.epg_long_text = std::string((16 << 20) - 300, '\xA1');
  CridSpec series = abendkrimi();
  series.recording_type = 4;
  series.title = recording.epg_long_text;
  const std::string bytes = crid_bytes(recording);
  ASSERT_LE(bytes.size(), std::size_t{16} << 20);
  ASSERT_LE(crid_bytes(series).size(), std::size_t{16} << 20);
  const std::string path = dir_.write("lang.crid", bytes);
  const std::string titled = dir_.write("titel.crid", crid_bytes(series));
  RunOptions o = limited();
  const std::int64_t bound = (32 << 20) + 6 * static_cast<std::int64_t>(bytes.size());
  if (o.memory_limit_bytes > 0) o.memory_limit_bytes = static_cast<long>(bound);
  // Every mode under the tables that triple and the default; every other
  // table in the heaviest mode. Under an emulator or a sanitizer (no
  // limit, and slow) one table only.
  const std::vector<std::vector<std::string>> modes = {
      {"--json"}, {"--csv"}, {"--list"}, {"--format=%{epg_long_text}\\n"},
      {"--nfo"}, {"--nfo=episode"}, {"--nfo", "--beside", "--force"}};
  std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> runs = {
      {"ISO-8859-7", modes}};
  if (o.memory_limit_bytes > 0) {
    for (const char* table : {"ISO-8859-11", "ISO-8859-13", "ISO-8859-9"}) runs.push_back({table, modes});
    for (int part : {1, 2, 3, 4, 5, 6, 8, 10, 14, 15}) {
      runs.push_back({"ISO-8859-" + std::to_string(part), {{"--csv"}}});
    }
    runs.push_back({"ISO-6937", {{"--csv"}}});
  }
  for (const std::string& file : {path, titled}) {
    for (const auto& run_of : runs) {
      const std::string& table = run_of.first;
      for (const std::vector<std::string>& mode : run_of.second) {
        SCOPED_TRACE(file + " " + table + " " + mode[0]);
        // A document beside of more than 32 MiB passes what a test may
        // write to a file: its write fails, and what is made after stays
        // bounded.
        const bool beside = mode.size() > 1;
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"--charset=" + table, file});
        const std::string command = "set -o pipefail; " + tool_words(kExport, args);
        const RunResult r = run({"bash", "-c", command + "| wc -c"}, o);
        const std::string nfo = file.substr(0, file.size() - 4) + "nfo";
        if (beside && r.status == 3) {
          EXPECT_EQ(r.err, "crid-export: " + nfo + ": File too large\n");
        } else {
          EXPECT_EQ(r.status, 0);
          EXPECT_EQ(r.err, "");
        }
      }
    }
  }
  // Texts whose bytes are mostly left out (C1 controls), listed from three
  // files: each line's texts are kept in no more room than they need.
  const std::string controls((16 << 20) - 400, '\x9F');
  std::vector<std::string> listed = {"--list"};
  for (int k = 0; k < 3; ++k) {
    CridSpec mostly_dropped = abendkrimi();
    if (k == 0) {
      mostly_dropped.title = "T" + controls;
    } else {
      mostly_dropped.epg_short_text = "x" + controls;
    }
    listed.push_back(dir_.write("leer" + std::to_string(k) + ".crid", crid_bytes(mostly_dropped)));
  }
  const RunResult dropped =
      run({"bash", "-c", "set -o pipefail; " + tool_words(kExport, listed) + "| wc -l"}, o);
  EXPECT_EQ(dropped.status, 0);
  EXPECT_EQ(dropped.err, "");
  // The modes of one file too: the script, each byte of the text escaped
  // in four, and the report.
  for (const Tool* tool : {&kExport, &kReport}) {
    SCOPED_TRACE(tool->name);
    const std::vector<std::string> args =
        tool == &kExport ? std::vector<std::string>{"--charset=ISO-8859-7", path}
                         : std::vector<std::string>{path};
    const RunResult r = run({"bash", "-c", "set -o pipefail; " + tool_words(*tool, args) + "| wc -c"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

// The CPU time that a run of crid-export with `args` takes, in seconds;
// -1 when it fails.
double cpu_seconds(const std::vector<std::string>& args) {
  auto children = [] {
    struct rusage u {};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  const double before = children();
  const RunResult r = run_tool(kExport, args, kUtc, limited());
  return r.status == 0 ? children() - before : -1;
}

// Time is linear in the file: pieces that step back 4 bytes at a time cost
// no more than four times a plain file with as many pieces and the same
// long first name (and a little for the clock's grain). Each is the least
// of three runs, so that other tests running beside it count for little;
// a refill of the read-ahead per piece costs more than ten times as much.
TEST_F(LimitsE2eTest, SteppingBackTakesNoLongerThanAPlainFile) {
  // An emulator's CPU time swings by more than the factor asked for; the
  // reader is the same code on every box.
  const char* wrapper = std::getenv("CRID_WRAPPER");
  if (wrapper && *wrapper) GTEST_SKIP() << "timed natively only";
  const std::int32_t count = 100000;
  const std::string stepping = stepping_back_4_bytes(count);
  const std::string steps = dir_.write("zurueck.crid", stepping);
  // As many pieces, the first with the same long name, the others after
  // it in order.
  std::int32_t name = 0;
  for (int k = 58; k < 62; ++k) name = name << 8 | static_cast<unsigned char>(stepping[k]);
  Bytes b = crid_head(CridSpec());
  b.i32(0).i32(count).i32(name).raw(stepping.substr(62, static_cast<std::size_t>(name)));
  // Each later piece holds the same times as the stepping ones read (every
  // word -28), so that both give as much to write.
  for (int k = 0; k < 5; ++k) b.i32(-28);
  for (std::int32_t k = 1; k < count; ++k) b.i32(0).i32(-28).i32(-28).i32(-28).i32(-28).i32(-28);
  b.i32(0).i32(0);
  const std::string plain = dir_.write("schlicht.crid", b.str());
  for (const char* mode : {"--json", "--nfo"}) {
    SCOPED_TRACE(mode);
    double plain_time = 1e9, steps_time = 1e9;
    for (int run = 0; run < 3; ++run) {
      const double p = cpu_seconds({mode, plain});
      const double s = cpu_seconds({mode, steps});
      ASSERT_GE(p, 0);
      ASSERT_GE(s, 0);
      plain_time = std::min(plain_time, p);
      steps_time = std::min(steps_time, s);
    }
    EXPECT_LE(steps_time, 4 * plain_time + 0.05) << plain_time;
  }
}

// Files larger than 16 MiB are no crid files, however sparse: status 3,
// each tool and mode, and nothing on stdout but JSON's line of the error.
TEST_F(LimitsE2eTest, FilesPast16MiBAreRefused) {
  Bytes title = crid_head(CridSpec());
  title.i32(INT32_MAX - 50);
  CridSpec huge;
  huge.piece_count = INT32_MAX;
  struct Case {
    std::string what, bytes;
    std::int64_t size;
  };
  for (const Case& c : {Case{"one byte past 16 MiB", crid_bytes(abendkrimi()), (16 << 20) + 1},
                        Case{"a title of 2 GiB of zero bytes", title.str(), std::int64_t{1} << 31},
                        Case{"2^31 - 1 pieces in 100 GiB", crid_bytes(huge),
                             std::int64_t{100} << 30}}) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.write("rec.crid", c.bytes);
    ASSERT_EQ(truncate(path.c_str(), c.size), 0);
    for (const Mode& t : every_mode(dir_.write("klein.crid", ""), 4)) {
      SCOPED_TRACE(t.args[0]);
      std::vector<std::string> args = t.args;
      args.back() = path;
      const bool json = args[0] == "--json";
      expect_run(run_tool(t.tool, args, kUtc, limited()), 3,
                 json ? "{\"filename\": \"" + path + "\", \"error\": \"larger than 16 MiB\"}\n" : "",
                 std::string(t.tool.name) + ": " + path +
                     ": larger than 16 MiB\n");
    }
  }
}

// A pipe longer than any crid file is refused once 16 MiB have been read.
TEST_F(LimitsE2eTest, EndlessPipeIsRefused) {
  const std::string command = "exec " + tool_words(kReport, {"/dev/stdin"});
  RunOptions o = limited();
  if (o.memory_limit_bytes > 0) o.memory_limit_bytes = (32 << 20) + 6 * (16 << 20);
  expect_run(run({"bash", "-c", "head -c 100000000 /dev/zero | " + command}, o), 3, "",
             "crid-report: /dev/stdin: larger than 16 MiB\n");
}

// Memory that runs out for one recording's texts (the shim's allocator
// refuses more than 6 MiB at once; this one's long text, read in 3 MiB,
// takes room for 9 MiB to be decoded) fails that recording alone: its message, an error record in
// place of any part of its own, status 3, and the files after it go on.
TEST_F(LimitsE2eTest, MemoryRunningOutFailsOneRecordOnly) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  CridSpec small = abendkrimi();
  small.epg_long_text = "kurz";
  CridSpec big = abendkrimi();
  big.title = "Gro\xDF";
  big.epg_long_text = std::string(3 << 20, '\xE4');
  const std::string before = dir_.write("a.crid", crid_bytes(small));
  const std::string failing = dir_.write("b.crid", crid_bytes(big));
  small.title = "Danach";
  const std::string after = dir_.write("c.crid", crid_bytes(small));
  Env shim = shimmed("UTC", "malloc-most");
  shim.vars.push_back("CRID_SHIM_MALLOC_MOST=" + std::to_string(6 << 20));
  const std::string message = "crid-export: " + failing + ": out of memory\n";
  struct Case {
    std::vector<std::string> mode;
    std::string out;
  };
  const Case cases[] = {
      {{"--json", "--fields=title,epg_long_text"},
       "{\"title\": \"Abendkrimi\", \"epg_long_text\": \"kurz\"}\n"
       "{\"filename\": \"" + failing + "\", \"error\": \"out of memory\"}\n"
       "{\"title\": \"Danach\", \"epg_long_text\": \"kurz\"}\n"},
      {{"--json"}, ""},
      {{"--csv", "--fields=title,epg_long_text,error"},
       "title,epg_long_text,error\r\nAbendkrimi,kurz,\r\n,,out of memory\r\nDanach,kurz,\r\n"},
      {{"--format=%{title}|%{epg_long_text}\\n"}, "Abendkrimi|kurz\nDanach|kurz\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode[0]);
    std::vector<std::string> args = c.mode;
    args.insert(args.end(), {before, failing, after});
    const RunResult r = run_tool(kExport, args, shim);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, message);
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
      continue;
    }
    // The whole objects: the first and the last complete, the failed one
    // only its error.
    const std::size_t first = r.out.find('\n'), second = r.out.find('\n', first + 1);
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(first + 1, second - first),
              "{\"filename\": \"" + failing + "\", \"error\": \"out of memory\"}\n");
    const RunResult parsed = run(
        {"python3", "-c",
         "import json, sys\nprint(' '.join(str(json.loads(l).get('title')) for l in sys.stdin))"},
        stdin_from(r.out));
    EXPECT_EQ(parsed.out, "Abendkrimi None Danach\n") << parsed.err;
  }
  // A record that fails so, of a file cut short, is the failure alone: not
  // called incomplete as well.
  CridSpec long_title = abendkrimi();
  long_title.title = std::string(3 << 20, '\xE4');
  std::string cut_short = crid_bytes(long_title);
  cut_short.pop_back();
  const std::string short_file = dir_.write("d.crid", cut_short);
  expect_run(run_tool(kExport, {"--json", "--fields=title", short_file}, shim), 3,
             "{\"filename\": \"" + short_file + "\", \"error\": \"out of memory\"}\n",
             "crid-export: " + short_file + ": out of memory\n");
  // Once a piece of the recording has gone out (its title of 100,000
  // bytes), its object cannot be taken back: the output ends there, the
  // run too, and nothing after it is read.
  big.title = std::string(100000, 'T');
  const std::string half = dir_.write("b.crid", crid_bytes(big));
  const RunResult cut = run_tool(
      kExport, {"--json", "--fields=title,epg_long_text", before, half, after}, shim);
  EXPECT_EQ(cut.status, 3);
  EXPECT_EQ(cut.err, message);
  const std::string first = "{\"title\": \"Abendkrimi\", \"epg_long_text\": \"kurz\"}\n";
  EXPECT_EQ(cut.out.compare(0, first.size() + 11 + 65536, first + "{\"title\": \"" +
                                                          std::string(65536, 'T')),
            0);
  EXPECT_NE(cut.out.back(), '\n');
  EXPECT_EQ(cut.out.find("Danach"), std::string::npos);
  // Into -o's file, so cut, nothing is put in place: the earlier file stays.
  const std::string kept = dir_.write("alle.jsonl", "alt\n");
  expect_run(run_tool(kExport, {"--json", "--fields=title,epg_long_text", "-o", kept, before, half, after},
                      shim),
             3, "", message);
  EXPECT_EQ(read_file(kept), "alt\n");
  ASSERT_EQ(unlink(kept.c_str()), 0);
  // In a mode of one file, the text that cannot be made is said too: a
  // title of 100,000 control bytes, read in less than the allocator's
  // bound here, takes more once shown in the report.
  CridSpec controls = abendkrimi();
  controls.title = std::string(100000, '\x01');
  const std::string control_file = dir_.write("s.crid", crid_bytes(controls));
  Env less = shimmed("UTC", "malloc-most");
  less.vars.push_back("CRID_SHIM_MALLOC_MOST=150000");
  expect_run(run_tool(kReport, {control_file}, less), 3, "",
             "crid-report: " + control_file + ": out of memory\n");
  // A listing is made at its end, every row, without another copy of a
  // row's title: under a bound that a copy of it would pass, it is written.
  CridSpec wide = abendkrimi();
  wide.title = std::string(1 << 20, '\xFC');
  const std::string wide_file = dir_.write("w.crid", crid_bytes(wide));
  Env rows = shimmed("UTC", "malloc-most");
  rows.vars.push_back("CRID_SHIM_MALLOC_MOST=4000000");
  const std::string listing = dir_.file("liste.txt");
  expect_run(run_tool(kExport, {"--list", "-o", listing, before, wide_file}, rows), 0, "");
  EXPECT_EQ(read_file(listing), run_tool(kExport, {"--list", before, wide_file}, kUtc).out);
  ASSERT_EQ(unlink(listing.c_str()), 0);
  ASSERT_EQ(unlink(wide_file.c_str()), 0);
  // A folder whose listing cannot be had for want of memory is said, as
  // any folder that cannot be listed.
  ASSERT_EQ(mkdir(dir_.file("d").c_str(), 0755), 0);
  dir_.write("d/a.crid", crid_bytes(small));
  Env listing_room = shimmed("UTC", "malloc-most");
  listing_room.vars.push_back("CRID_SHIM_MALLOC_MOST=20000");
  const std::string folder = dir_.file("d") + "/";
  expect_run(run_tool(kExport, {"--json", "--fields=filename", folder}, listing_room), 3,
             "{\"filename\": \"" + folder + "\", \"error\": \"" + reason(ENOMEM) + "\"}\n",
             "crid-export: " + folder + ": " + reason(ENOMEM) + "\n");
  ASSERT_EQ(unlink(dir_.file("d/a.crid").c_str()), 0);
  ASSERT_EQ(rmdir(dir_.file("d").c_str()), 0);
  // Memory that runs out before any file is read fails the run too.
  Env none = shimmed("UTC", "malloc-most");
  none.vars.push_back("CRID_SHIM_MALLOC_MOST=500");
  expect_run(run_tool(kExport, {before}, none), 3, "", "crid-export: out of memory\n");
  // Documents beside their crid files: the one that fails has none.
  big.title = "Gro\xDF";
  ASSERT_TRUE(TempDir::write_file(failing, crid_bytes(big)));
  const RunResult beside = run_tool(kExport, {"--nfo", "--beside", before, failing, after}, shim);
  EXPECT_EQ(beside.status, 3);
  EXPECT_EQ(beside.err, "crid-export: " + dir_.file("b.nfo") + ": out of memory\n");
  EXPECT_TRUE(file_exists(dir_.file("a.nfo")));
  EXPECT_FALSE(file_exists(dir_.file("b.nfo")));
  EXPECT_TRUE(file_exists(dir_.file("c.nfo")));
}

// A crid file is measured once for what it holds: one that a writer grows
// past the largest size right after that is read as it was, as long as no
// field asks for its size again (a piece count would).
TEST_F(LimitsE2eTest, AFileGrownAfterItsMeasureIsReadAsMeasured) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  CridSpec none = abendkrimi();
  none.pieces.clear();
  none.title = std::string(20000, 't');
  const std::string path = dir_.write("a.grow.crid", crid_bytes(none));
  expect_run(run_tool(kExport, {"--json", "--fields=number_of_recorded_pieces,epg_short_text", path},
                      shimmed("UTC", "grow-on-measure")),
             0, "{\"number_of_recorded_pieces\": 0, \"epg_short_text\": \"" + none.epg_short_text +
                    "\"}\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 17 << 20);
}

// A text of 16 MiB of bytes that each take three in UTF-8 is decoded into
// room made once for it, never copied into a larger buffer: the stored
// text, its 48 MiB and 32 MiB for the rest fit, well below the bound for
// any file.
TEST_F(LimitsE2eTest, HighBytesDecodeIntoRoomMadeOnce) {
  RunOptions o = limited();
  if (o.memory_limit_bytes == 0) GTEST_SKIP() << "no limit under a sanitizer or an emulator";
  o.memory_limit_bytes = (32L << 20) + 4 * (16L << 20);
  CridSpec recording = abendkrimi();
  recording.epg_long_text = "";
  const std::size_t length = (16u << 20) - crid_bytes(recording).size();
  // U+2018 in ISO 8859-7, and eight letters at the end, where the room
  // made fits the text exactly.
  recording.epg_long_text = std::string(length - 8, '\xA1') + "abcdefgh";
  const std::string path = dir_.write("hoch.crid", crid_bytes(recording));
  const std::string line = "{\"epg_long_text\": \"\"}\n";
  const RunResult r = run({"bash", "-c", "set -o pipefail; " +
                                             tool_words(kExport) +
                                             "--json --fields=epg_long_text --charset=ISO-8859-7 "
                                             "\"$1\" | wc -c",
                           "bash", path},
                          o);
  expect_run(r, 0, std::to_string(line.size() + 3 * (length - 8) + 8) + "\n");
}

}  // namespace
