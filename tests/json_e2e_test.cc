// crid-export --json as other programs read it: every output is parsed by
// Python's strict json module (valid UTF-8, one object a line, no duplicate
// keys, integers exact) and compared value by value with the record.
// CRID_EXPORT and CRID_WRAPPER select another build to test.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "example_recordings.h"
#include "guide_texts.h"
#include "record/crid_record.h"
#include "test_support.h"

namespace {

// Reads JSON Lines strictly from stdin and prints each object flattened:
// "#N" for line N, then one "path=value" line per value, in order: integers
// in decimal, strings as the hex of their UTF-8 bytes, arrays as [length],
// null as null.
const char kFlatten[] = R"(
import json, sys
def reject(x): raise ValueError("not strict JSON: " + x)
def pairs(kv):
    keys = [k for k, _ in kv]
    if len(set(keys)) != len(keys): raise ValueError("duplicate key")
    return dict(kv)
def walk(path, v, out):
    if isinstance(v, dict):
        for k, x in v.items(): walk(path + "." + k if path else k, x, out)
    elif isinstance(v, list):
        out.append(path + "=[%d]" % len(v))
        for i, x in enumerate(v): walk("%s[%d]" % (path, i), x, out)
    elif v is None: out.append(path + "=null")
    elif isinstance(v, bool): raise ValueError("literal")
    elif isinstance(v, int): out.append(path + "=" + str(v))
    elif isinstance(v, str): out.append(path + "=" + v.encode("utf-8").hex())
    else: raise ValueError("not an integer")
text = sys.stdin.buffer.read().decode("utf-8")
lines = text.split("\n")
if lines[-1] != "": raise ValueError("no final line feed")
for n, line in enumerate(lines[:-1]):
    obj = json.loads(line, object_pairs_hook=pairs, parse_constant=reject, parse_float=reject)
    if not isinstance(obj, dict): raise ValueError("not an object")
    out = ["#%d" % n]
    walk("", obj, out)
    print("\n".join(out))
)";

// The flattened form of JSON Lines, or a failure.
std::string flatten(const std::string& json) {
  RunResult r = run({"python3", "-c", kFlatten}, stdin_from(json));
  EXPECT_EQ(r.status, 0) << r.err << json;
  return r.out;
}

// What the host's iconv makes of `bytes` in `table`, with the control codes
// 0x80 to 0x9F left out first.
std::string iconv_utf8(const std::string& bytes, const std::string& table) {
  std::string kept;
  for (unsigned char c : bytes) {
    if (c < 0x80 || c >= 0xA0) kept += static_cast<char>(c);
  }
  std::string utf8;
  EXPECT_TRUE(host_iconv(table, kept, utf8)) << table << " " << hex(kept);
  return utf8;
}

// The flattened object that the record of `path` must give, with texts
// through `table` and times in `tz`.
std::string expected_flat(const std::string& path, const std::string& table,
                          const std::string& tz, int line) {
  CridRecord r;
  const ReadNote note = r.read_crid_file(path);
  std::string out = "#" + std::to_string(line) + "\n";
  // From the field the note names on, in the file's order, every value is
  // null, the values derived from it too.
  bool unknown = false;
  auto put = [&](const std::string& key, const std::string& value) {
    unknown = unknown || (!note.complete() && key == note.field);
    out += key + "=" + (unknown ? "null" : value) + "\n";
  };
  auto number = [&](const std::string& key, std::int64_t v) { put(key, std::to_string(v)); };
  auto text = [&](const std::string& key, const std::string& v) {
    put(key, hex(iconv_utf8(v, table)));
  };
  auto guide = [&](const std::string& key, const std::string& stored) {
    put(key, hex(guide_by_iconv(stored, table)));
  };
  out += "filename=" + hex(path) + "\n";
  number("version", r.version);
  number("id", r.id);
  number("recording_state", r.recording_state);
  put("recording_state_label", hex(CridRecord::recording_state_label(r.recording_state)));
  number("epg_start_time", r.epg_start_time);
  put("epg_start", hex(host_rfc3339(r.epg_start_time, tz)));
  number("epg_end_time", r.epg_end_time);
  put("epg_end", hex(host_rfc3339(r.epg_end_time, tz)));
  number("user_access_data", r.user_access_data);
  number("recording_pre_offset", r.recording_pre_offset);
  number("recording_post_offset", r.recording_post_offset);
  number("recording_type", r.recording_type);
  put("recording_type_label", hex(CridRecord::recording_type_label(r.recording_type)));
  number("series_id", r.series_id);
  number("protected_flag", r.protected_flag);
  put("protection_label", hex(CridRecord::protection_label(r.protected_flag)));
  number("title_length", r.title_length);
  guide("title", r.stored_title);
  number("number_of_recorded_pieces", r.number_of_recorded_pieces);
  put("pieces", "[" + std::to_string(r.pieces.size()) + "]");
  for (std::size_t i = 0; i < r.pieces.size(); ++i) {
    const RecordedPiece& p = r.pieces[i];
    const std::string at = "pieces[" + std::to_string(i) + "].";
    out += at + "piece_number=" + std::to_string(p.piece_number) + "\n";
    number(at + "recording_control_file_length", p.recording_control_file_length);
    text(at + "recording_control_file", p.recording_control_file);
    number(at + "absolute_start_time_of_recording", p.absolute_start_time_of_recording);
    number(at + "start_timestamp_on_recording", p.start_timestamp_on_recording);
    number(at + "end_timestamp_on_recording", p.end_timestamp_on_recording);
  }
  number("epg_short_text_length", r.epg_short_text_length);
  guide("epg_short_text", r.stored_epg_short_text);
  number("epg_long_text_length", r.epg_long_text_length);
  guide("epg_long_text", r.stored_epg_long_text);
  unknown = false;
  if (!note.complete()) {
    out += "incomplete.field=" + hex(note.field) + "\n";
    number("incomplete.offset", note.offset);
    number("incomplete.size", note.size);
    if (note.too_many_pieces) {
      number("incomplete.count", note.count);
      number("incomplete.room", note.room);
    }
  }
  return out;
}

// --json, then `args`.
std::vector<std::string> as_json(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--json"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

class JsonE2eTest : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
  TempDir dir_;
};

// Every example, in one call, in two time zones and under each table,
// gives exactly the record's values.
TEST_F(JsonE2eTest, ExamplesGiveTheRecordsValues) {
  std::vector<std::string> paths;
  for (const Example& e : examples()) paths.push_back(dir_.write(e.file, crid_bytes(e.values())));
  // And the extremes of every width, a negative count and a count too big.
  CridSpec wide;
  wide.version = INT32_MIN;
  wide.id = INT64_MIN;
  wide.recording_state = -1;
  wide.epg_start_time = INT32_MIN;
  wide.epg_end_time = INT32_MAX;
  wide.user_access_data = INT32_MAX;
  wide.protected_flag = -1;
  wide.series_id = 1;
  wide.recording_type = 16;
  wide.pieces = {{"\x86Teil\x87 1", INT32_MIN, INT64_MIN, INT64_MAX}, {"", -1, -1, 0}};
  paths.push_back(dir_.write("breit.crid", crid_bytes(wide)));
  wide.piece_count = -7;
  paths.push_back(dir_.write("negativ.crid", crid_bytes(wide)));
  wide.piece_count = 99;
  paths.push_back(dir_.write("zuviele.crid", crid_bytes(wide)));
  for (const std::string tz : {"UTC", "Europe/Berlin", "America/New_York"}) {
    for (const std::string table : {"ISO-8859-9", "ISO-8859-1", "ISO-8859-15"}) {
      SCOPED_TRACE(tz + " " + table);
      std::vector<std::string> args = {"--charset=" + table};
      args.insert(args.end(), paths.begin(), paths.end());
      RunResult r = run_tool(kExport, as_json(args), {tz, kCLocale});
      EXPECT_EQ(r.status, 4);  // The count too big.
      std::string expected;
      for (std::size_t i = 0; i < paths.size(); ++i) {
        expected += expected_flat(paths[i], table, tz, static_cast<int>(i));
      }
      EXPECT_EQ(flatten(r.out), expected);
    }
  }
  // Without --charset, ISO-8859-9: its 0xFD is the dotless i.
  CridSpec c;
  c.title = "S\xFDnema";
  const std::string path = dir_.write("sinema.crid", crid_bytes(c));
  EXPECT_NE(run_tool(kExport, {"--json", path}, kUtc).out.find("\"title\": \"S\xC4\xB1nema\""), std::string::npos);
}

// For every example, what the script gives through bash equals what the
// JSON gives, the texts through the default table: both sides print
// name=hex(UTF-8 of the value) for every field and every piece's fields.
TEST_F(JsonE2eTest, ScriptAndJsonAgree) {
  const std::string names =
      "filename version id recording_state epg_start_time epg_end_time user_access_data "
      "recording_pre_offset recording_post_offset recording_type series_id protected_flag "
      "title_length title number_of_recorded_pieces epg_short_text_length epg_short_text "
      "epg_long_text_length epg_long_text";
  const std::string piece_names =
      "recording_control_file_length recording_control_file absolute_start_time_of_recording "
      "start_timestamp_on_recording end_timestamp_on_recording";
  const char kShowJson[] = R"(
import json, sys
o = json.loads(sys.stdin.buffer.read().decode("utf-8"))
show = lambda k, v: print(k + "=" + str(v).encode("utf-8").hex())
for k in sys.argv[1].split(): show(k, o[k])
for i, p in enumerate(o["pieces"]):
    for k in sys.argv[2].split(): show("pieces[%d].%s" % (i, k), p[k])
)";
  const std::string kShowScript =
      "source \"$1\" || exit 9\n"
      "show() { printf '%s=' \"$1\"; printf '%s' \"$2\" | iconv -f ISO-8859-9 -t UTF-8 |"
      " od -An -tx1 -v | tr -d ' \\n'; echo; }\n"
      "for k in $2; do v=crid_$k; show \"$k\" \"${!v}\"; done\n"
      "for ((i = 0; i < crid_number_of_recorded_pieces; i++)); do\n"
      "  s=; [ $i -gt 0 ] && s=_$((i + 1))\n"
      "  for k in $3; do v=crid_$k$s; show \"pieces[$i].$k\" \"${!v}\"; done\n"
      "done\n";
  for (const Example& e : examples()) {
    SCOPED_TRACE(e.file);
    const std::string path = dir_.write(e.file, crid_bytes(e.values()));
    const std::string script = dir_.file("rec.sh");
    ASSERT_EQ(run_tool(kExport, {"-o", script, path}, kUtc).status, 0);
    RunResult bash = run({"bash", "-c", kShowScript, "bash", script, names, piece_names});
    ASSERT_EQ(bash.status, 0) << bash.err;
    RunResult json =
        run({"python3", "-c", kShowJson, names, piece_names}, stdin_from(run_tool(kExport, {"--json", path}, kUtc).out));
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, bash.out);
    EXPECT_GT(bash.out.size(), 19u * 4);
  }
}

// Every byte 0x20 to 0xFF of a title without a selector, and the control
// codes that switch no table, under each table, is what iconv makes of it
// by the control-code rules (guide_by_iconv); the escapes JSON requires
// are written as such.
TEST_F(JsonE2eTest, EveryByteUnderEachTableIsIconvs) {
  std::string all;
  for (int b = 0x20; b <= 0xFF; ++b) all += static_cast<char>(b);
  all += std::string("\x00\x08\x09\x0A\x0C\x0D\x0E\x0F\x11\x15\x1F\x0D\x0A", 13) + "end\"\\";
  CridSpec c;
  c.title = all;
  const std::string path = dir_.write("bytes.crid", crid_bytes(c));
  for (int part = 1; part <= 15; ++part) {
    if (part == 12) continue;
    const std::string table = "ISO-8859-" + std::to_string(part);
    SCOPED_TRACE(table);
    RunResult r = run_tool(kExport, {"--json", "--charset=" + table, path}, kUtc);
    ASSERT_EQ(r.status, 0);
    const std::string flat = flatten(r.out);
    const std::string want = "\ntitle=" + hex(guide_by_iconv(all, table)) + "\n";
    EXPECT_NE(flat.find(want), std::string::npos) << flat;
  }
  const std::string out = run_tool(kExport, {"--json", path}, kUtc).out;
  EXPECT_NE(out.find("\"title\": \" !\\\"#$%&'()*+,-./0123456789"), std::string::npos) << out;
  // ÿ, the tab, the line feed, the carriage return alone and one before a
  // line feed.
  EXPECT_NE(out.find("\xC3\xBF\\t\\n\\n\\nend\\\"\\\\\""), std::string::npos) << out;
}

// A recording cut at every offset, all in one call: each line holds what
// was read, and null from the field that did not fit on.
TEST_F(JsonE2eTest, CutAtEveryOffsetIsNullFromTheCut) {
  const std::string whole = crid_bytes(abendkrimi());
  std::vector<std::string> args;
  std::string expected;
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    args.push_back(dir_.write("kurz" + std::to_string(cut) + ".crid", whole.substr(0, cut)));
    expected += expected_flat(args.back(), "ISO-8859-9", "UTC", static_cast<int>(cut));
  }
  const RunResult r = run_tool(kExport, as_json(args), kUtc);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(flatten(r.out), expected);
  EXPECT_NE(r.out.find("\"recording_control_file\": null"), std::string::npos);
}

// Every text of the decoder's table, stored in a crid file as title, short
// and long text, is its UTF-8 in the JSON.
// One call a table, a file a text.
TEST_F(JsonE2eTest, TextsAsBroadcast) {
  std::map<std::string, std::vector<GuideText>> by_table;
  for (const GuideText& t : guide_texts()) by_table[t.charset].push_back(t);
  for (const auto& table : by_table) {
    std::vector<std::string> args = {"--charset=" + table.first};
    for (const GuideText& t : table.second) {
      CridSpec c;
      c.title = c.epg_short_text = c.epg_long_text = t.stored;
      args.push_back(dir_.write("text" + std::to_string(args.size()) + ".crid", crid_bytes(c)));
    }
    const RunResult r = run_tool(kExport, as_json(args), kUtc);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string flat = flatten(r.out);
    for (std::size_t k = 0; k < table.second.size(); ++k) {
      const GuideText& t = table.second[k];
      SCOPED_TRACE(t.what);
      const std::size_t at = flat.find("#" + std::to_string(k) + "\n");
      ASSERT_NE(at, std::string::npos);
      const std::string record =
          flat.substr(at, flat.find("\n#" + std::to_string(k + 1) + "\n") - at) + "\n";
      for (const char* key : {"title", "epg_short_text", "epg_long_text"}) {
        EXPECT_NE(record.find(std::string("\n") + key + "=" + hex(t.utf8) + "\n"),
                  std::string::npos)
            << key << "\n" << record;
      }
    }
  }
}

// One call over a missing, an unreadable, a truncated and two good files:
// five lines in the order given, each failure also on stderr, status 3.
TEST_F(JsonE2eTest, FiveFilesInOneCall) {
  const std::string good1 = dir_.write("gut1.crid", crid_bytes(abendjournal()));
  const std::string missing = dir_.file("fehlt.crid");
  const std::string secret = dir_.write("geheim.crid", crid_bytes(abendkrimi()));
  ASSERT_EQ(chmod(secret.c_str(), 0), 0);
  const std::string cut = dir_.write("kurz.crid", crid_bytes(abendkrimi()).substr(0, 58));
  const std::string good2 = dir_.write("gut2.crid", crid_bytes(sommerfest()));
  RunResult r = run_tool(kExport,
                                 {"--json", good1, missing, secret, cut, good2}, kUtc, unprivileged(dir_));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "crid-export: " + missing + ": No such file or directory\n"
                   "crid-export: " + secret + ": Permission denied\n"
                   "crid-export: " + cut +
                   ": incomplete: title at offset 50 does not fit in the file's 58 bytes\n");
  auto error_flat = [](const std::string& path, const std::string& why, int line) {
    return "#" + std::to_string(line) + "\nfilename=" + hex(path) + "\nerror=" + hex(why) + "\n";
  };
  EXPECT_EQ(flatten(r.out), expected_flat(good1, "ISO-8859-9", "UTC", 0) +
                                error_flat(missing, "No such file or directory", 1) +
                                error_flat(secret, "Permission denied", 2) +
                                expected_flat(cut, "ISO-8859-9", "UTC", 3) +
                                expected_flat(good2, "ISO-8859-9", "UTC", 4));
}

// The status is that of the worst outcome: failed, then missing, then
// incomplete; a usage error writes nothing.
TEST_F(JsonE2eTest, StatusOfTheWorstOutcome) {
  const std::string good = dir_.write("gut.crid", crid_bytes(abendjournal()));
  const std::string cut = dir_.write("kurz.crid", crid_bytes(abendjournal()).substr(0, 100));
  const std::string missing = dir_.file("fehlt.crid");
  const char usage[] = "Try 'crid-export --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::string loop = dir_.file("schleife.crid");
  ASSERT_EQ(symlink("schleife.crid", loop.c_str()), 0);
  for (const Case& c : {Case{{good, good}, 0}, Case{{good, cut}, 4}, Case{{cut, missing, good}, 2},
                        Case{{loop, missing, cut}, 3}, Case{{missing, loop, good}, 3}}) {
    RunResult r = run_tool(kExport, as_json(c.args), kUtc);
    EXPECT_EQ(r.status, c.status) << c.args.size();
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(c.args.size()));
  }
  expect_run(run_tool(kExport, {"--json", "--charset=KOI8-R", good}, kUtc), 1, "",
             "crid-export: unknown charset 'KOI8-R'; known are ISO-8859-1, ISO-8859-2, "
             "ISO-8859-3, ISO-8859-4, ISO-8859-5, ISO-8859-6, ISO-8859-7, ISO-8859-8, "
             "ISO-8859-9, ISO-8859-10, ISO-8859-11, ISO-8859-13, ISO-8859-14, ISO-8859-15, "
             "ISO-6937, latin1, latin9\n" + std::string(usage));
  // The script takes it too.
  EXPECT_EQ(run_tool(kExport, {"--charset=ISO-8859-1", good}, kUtc).status, 0);
  expect_run(run_tool(kExport, {"--json"}, kUtc), 1, "", "crid-export: no CRID_FILE given\n" + std::string(usage));
  EXPECT_EQ(run_tool(kExport, {"--json", "--charset=iso-8859-15", good}, kUtc).status, 0);
}

// With -o every line goes to the one file, replaced whole; the crid files
// themselves are never written over.
TEST_F(JsonE2eTest, OutputFileTakesEveryLine) {
  const std::string a = dir_.write("a.crid", crid_bytes(abendjournal()));
  const std::string b = dir_.write("b.crid", crid_bytes(abendkrimi()));
  const std::string out = dir_.write("alle.jsonl", "alt");
  expect_run(run_tool(kExport, {"--json", "-o", out, a, b}, kUtc), 0, "");
  EXPECT_EQ(read_file(out), run_tool(kExport, {"--json", a, b}, kUtc).out);
  expect_run(run_tool(kExport, {"--json", "-o", b, a, b}, kUtc), 3, "",
             "crid-export: " + b + ": is the crid file itself; nothing written\n");
  EXPECT_EQ(read_file(b), crid_bytes(abendkrimi()));
  // Nor one found in a folder, in any mode, through a link or a hard link;
  // the files before it are not written either, nor those after it read.
  const std::string c = dir_.write("c.crid", "");
  const std::string hard = dir_.file("hart.jsonl"), soft = dir_.file("weich.jsonl");
  ASSERT_EQ(link(b.c_str(), hard.c_str()), 0);
  ASSERT_EQ(symlink("b.crid", soft.c_str()), 0);
  for (const char* mode : {"--json", "--csv", "--list", "--format=%{title}\n"}) {
    for (const std::string& output : {b, hard, soft}) {
      SCOPED_TRACE(std::string(mode) + " -o " + output);
      expect_run(run_tool(kExport, {mode, "-o", output, dir_.path()}, kUtc), 3, "",
                 "crid-export: " + output + ": is the crid file itself; nothing written\n");
      EXPECT_EQ(read_file(b), crid_bytes(abendkrimi()));
    }
  }
  EXPECT_EQ(names_in(dir_.path()),
            (std::vector<std::string>{"a.crid", "alle.jsonl", "b.crid", "c.crid", "hart.jsonl",
                                      "weich.jsonl"}));
  // One that cannot be read is no less the output: the run ends before it.
  const std::string big = dir_.write("big.crid", crid_bytes(abendkrimi()));
  ASSERT_EQ(truncate(big.c_str(), 17 << 20), 0);
  expect_run(run_tool(kExport, {"--csv", "-o", big, dir_.path()}, kUtc), 3, "",
             "crid-export: " + big + ": is the crid file itself; nothing written\n");
  struct stat st;
  ASSERT_EQ(stat(big.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 17 << 20);
  ASSERT_EQ(unlink(big.c_str()), 0);
  // Another file of the folder's is still an output like any other.
  expect_run(run_tool(kExport, {"--json", "-o", out, dir_.path()}, kUtc), 4, "",
             "crid-export: " + c + ": incomplete: version at offset 0 does not fit in the "
             "file's 0 bytes\n");
}

// A path is kept where it is valid UTF-8; a byte that is not goes through
// the table, as the box's file names are in its 8-bit coding.
TEST_F(JsonE2eTest, PathsBecomeValidUtf8) {
  const std::string utf8 = dir_.write("K\xC3\xB6ln \"1\".crid", crid_bytes(abendjournal()));
  const std::string latin = dir_.write("K\xF6ln\x80\n.crid", crid_bytes(abendjournal()));
  RunResult r = run_tool(kExport, {"--json", utf8, latin}, kUtc);
  EXPECT_EQ(r.status, 0);
  const std::string flat = flatten(r.out);
  EXPECT_NE(flat.find("filename=" + hex(utf8) + "\n"), std::string::npos);
  EXPECT_NE(flat.find("filename=" + hex(dir_.file("K\xC3\xB6ln\n.crid")) + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("K\xC3\xB6ln \\\"1\\\".crid\""), std::string::npos);
}

// A file name that is not valid UTF-8 also comes in base64, which names
// exactly the one file: a program reads it back with Python's base64 and
// opens it, for a name with each byte 0x01 to 0xFF but "/", and for a
// missing file's error line.
TEST_F(JsonE2eTest, FileNamesInBase64NameExactlyOneFile) {
  std::vector<std::string> args;
  std::string expected;
  for (int b = 1; b <= 0xFF; ++b) {
    if (b == '/') continue;
    const std::string path = dir_.write("a" + std::string(1, static_cast<char>(b)) + ".crid",
                                        crid_bytes(abendjournal()));
    args.push_back(path);
  }
  args.push_back(dir_.file("fehlt\xe4.crid"));
  for (const std::string& a : args) expected += hex(a) + "\n";
  const RunResult r = run_tool(kExport, as_json(args), kUtc);
  EXPECT_EQ(r.status, 2);
  const char kOpen[] = R"(
import base64, json, os, sys
for line in sys.stdin.buffer.read().decode('utf-8').splitlines():
    o = json.loads(line)
    if 'filename_base64' in o:
        name = base64.b64decode(o['filename_base64'], validate=True)
        try:
            name.decode('utf-8')
            sys.exit('base64 for a valid UTF-8 name: %r' % name)
        except UnicodeDecodeError:
            pass
    else:
        name = o['filename'].encode('utf-8')
    if os.path.exists(name) != ('error' not in o):
        sys.exit('%r does not name its file' % name)
    print(name.hex())
)";
  expect_run(run({"python3", "-c", kOpen}, stdin_from(r.out)), 0, expected);
}

// Local times with their numeric offset, at the ends of the range, west of
// Greenwich, and where the zone's offset is not a whole number of minutes
// (it is cut to minutes, and the time shown moves with it).
TEST_F(JsonE2eTest, LocalTimesInRfc3339) {
  struct Case {
    const char* tz;
    std::int32_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {"UTC", 0, "1970-01-01T00:00:00+00:00"},
      {"UTC", INT32_MIN, "1901-12-13T20:45:52+00:00"},
      {"UTC", INT32_MAX, "2038-01-19T03:14:07+00:00"},
      {"UTC", -1, "1969-12-31T23:59:59+00:00"},
      {"Europe/Berlin", 1199304900, "2008-01-02T21:15:00+01:00"},
      {"Europe/Berlin", 1215029700, "2008-07-02T22:15:00+02:00"},
      {"America/New_York", 1199304900, "2008-01-02T15:15:00-05:00"},
      {"Africa/Monrovia", 0, "1969-12-31T23:16:00-00:44"},
      {"Asia/Kolkata", 0, "1970-01-01T05:30:00+05:30"},
  };
  for (const Case& c : cases) {
    CridSpec stored;
    stored.epg_start_time = c.seconds;
    const std::string path = dir_.write("zeit.crid", crid_bytes(stored));
    RunResult r = run_tool(kExport, {"--json", path}, {c.tz, kCLocale});
    EXPECT_NE(r.out.find(std::string("\"epg_start\": \"") + c.text + "\""), std::string::npos)
        << c.tz << " " << c.seconds << ": " << r.out.substr(0, 300);
  }
}

// One process for many files.
TEST_F(JsonE2eTest, ThousandFilesInOneCall) {
  std::vector<std::string> paths;
  const std::string bytes = crid_bytes(abendkrimi());
  for (int i = 0; i < 1000; ++i) paths.push_back(dir_.write(std::to_string(i) + ".crid", bytes));
  RunResult r = run_tool(kExport, as_json(paths), kUtc);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1000);
  const std::size_t last = r.out.rfind("{\"filename\": \"" + paths.back() + "\"");
  EXPECT_NE(last, std::string::npos);
}

// A name of one byte that is not UTF-8 by itself, found and missing: its
// base64 has both padding characters.
TEST_F(JsonE2eTest, OneByteNamesInBase64) {
  dir_.write("\x80", crid_bytes(abendjournal()));
  dir_.write("\xFF\xFE", crid_bytes(abendjournal()));
  const RunResult r = run({"bash", "-c", "cd \"$1\" && exec " +
                                             tool_words(kExport) +
                                             "--json --fields=filename,title $'\\x80' $'\\x81' "
                                             "$'\\xff\\xfe' 2>/dev/null",
                           "bash", dir_.path()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out,
            "{\"filename\": \"\", \"filename_base64\": \"gA==\", \"title\": \"Abendjournal\"}\n"
            "{\"filename\": \"\", \"filename_base64\": \"gQ==\", \"error\": "
            "\"No such file or directory\"}\n"
            "{\"filename\": \"\xC3\xBF\xC5\x9F\", \"filename_base64\": \"//4=\", \"title\": "
            "\"Abendjournal\"}\n");
}
}  // namespace
