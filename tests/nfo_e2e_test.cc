// crid-export --nfo as a media centre's owner runs it: every document is
// read back by Python's strict XML parser and by xmllint, and each element
// compared with the record, its texts decoded by the host's iconv and its
// dates by the host's C library. CRID_EXPORT and CRID_WRAPPER select
// another build to test.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "example_recordings.h"
#include "record/crid_record.h"
#include "test_support.h"

namespace {

// Reads one document from stdin strictly and prints its root, then each
// element in order as TAG[ATTRIBUTES]=HEX OF ITS TEXT, a nested one as
// PARENT.TAG.
const char kFlatten[] = R"(
import sys, xml.etree.ElementTree as ET
data = sys.stdin.buffer.read()
head = b'<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>\n'
if not data.startswith(head): sys.exit('no XML declaration line')
data.decode('utf-8')
root = ET.fromstring(data)
if not data.endswith(b'</' + root.tag.encode() + b'>\n'): sys.exit('no line feed after the root')
print(root.tag)
def show(e, name):
    attrs = ' '.join('%s=%s' % kv for kv in sorted(e.attrib.items()))
    if len(e):
        if (e.text or '').strip(): sys.exit('text beside elements')
        for c in e: show(c, name + e.tag + '.')
    else:
        if not e.text: sys.exit('an empty element: ' + e.tag)
        print('%s%s[%s]=%s' % (name, e.tag, attrs, e.text.encode('utf-8').hex()))
for e in root: show(e, '')
)";

// The host's iconv of a text in `table`, its control codes 0x80 to 0x9F
// and the C0 controls XML does not allow left out.
std::string xml_utf8(const std::string& bytes, const std::string& table) {
  std::string kept;
  for (unsigned char c : bytes) {
    if ((c >= 0x20 && c < 0x80) || c >= 0xA0 || c == '\t' || c == '\n' || c == '\r') {
      kept += static_cast<char>(c);
    }
  }
  RunResult r = run({"iconv", "-f", table, "-t", "UTF-8"}, stdin_from(kept));
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// What the flattened document of the crid file at `path` must be.
std::string expected_flat(const std::string& path, const std::string& kind,
                          const std::string& table, const std::string& tz) {
  CridRecord r;
  r.read_crid_file(path);
  std::string out;
  auto element = [&](const std::string& tag, const std::string& value,
                     const std::string& attrs = "") {
    if (!value.empty()) out += tag + "[" + attrs + "]=" + hex(value) + "\n";
  };
  const std::string title = xml_utf8(r.title, table);
  std::string name = path.substr(path.rfind('/') + 1);
  name = name.substr(0, name.size() - 5);  // The tests' names end in ".crid".
  const std::string shown = title.empty() ? name : title;
  const std::string subtitle = xml_utf8(r.epg_short_text, table);
  const std::int64_t span = static_cast<std::int64_t>(r.epg_end_time) - r.epg_start_time;
  const std::string runtime =
      span > 86400 || (span + 30) / 60 < 1 ? "" : std::to_string((span + 30) / 60);
  const std::string added = host_strftime(r.epg_start_time, tz, "%Y-%m-%d %H:%M:%S");
  const std::string id = r.id == 0 ? "" : std::to_string(r.id);
  const std::string crid = "default=true type=crid";
  if (kind == "tvshow") {
    out = "tvshow\n";
    element("title", shown);
    element("uniqueid", r.series_id == 0 ? "" : std::to_string(r.series_id),
            "default=true type=crid-series");
  } else if (kind == "episode") {
    out = "episodedetails\n";
    element("title", subtitle.empty() ? shown : subtitle);
    element("showtitle", title);
    element("plot", xml_utf8(r.epg_long_text, table));
    element("runtime", runtime);
    element("aired", host_strftime(r.epg_start_time, tz, "%Y-%m-%d"));
    element("dateadded", added);
    element("uniqueid", id, crid);
  } else {
    out = "movie\n";
    element("title", shown);
    element("tagline", subtitle);
    element("plot", xml_utf8(r.epg_long_text, table));
    element("runtime", runtime);
    element("dateadded", added);
    element("uniqueid", id, crid);
    if (r.recording_type == 4 || r.recording_type == 8) element("set.name", title);
  }
  return out;
}

RunResult nfo_export(const std::vector<std::string>& args, const std::string& tz = "UTC") {
  RunOptions o;
  o.env = {"TZ=" + tz, "LC_ALL=C"};
  return run(tool_command("CRID_EXPORT", CRID_EXPORT_BUILT, args), o);
}

class NfoE2eTest : public ::testing::Test {
 protected:
  // Checks that `document` parses strictly, in Python and in xmllint, and
  // holds exactly what the record of `path` says.
  void expect_document(const std::string& document, const std::string& path,
                       const std::string& kind, const std::string& table, const std::string& tz) {
    const RunResult flat = run({"python3", "-c", kFlatten}, stdin_from(document));
    EXPECT_EQ(flat.status, 0) << flat.err << document;
    EXPECT_EQ(flat.out, expected_flat(path, kind, table, tz)) << document;
    const std::string file = dir_.write("check.nfo", document);
    expect_run(run({"xmllint", "--noout", file}), 0, "");
  }
  TempDir dir_;
};

// The bundled recordings, each kind, in two zones: one call each, the
// document alone on standard output.
TEST_F(NfoE2eTest, ExamplesInEachKindAndZone) {
  for (const Example& e : examples()) {
    const std::string path = dir_.write(e.file, crid_bytes(e.values()));
    for (const std::string kind : {"movie", "episode", "tvshow"}) {
      for (const std::string tz : {"UTC", "Europe/Berlin"}) {
        SCOPED_TRACE(std::string(e.file) + " " + kind + " " + tz);
        const RunResult r = nfo_export({"--nfo=" + kind, path}, tz);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        expect_document(r.out, path, kind, "ISO-8859-9", tz);
      }
    }
  }
  // --nfo alone is a film, to the byte.
  const std::string krimi = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  expect_run(nfo_export({"--nfo", krimi}, "Europe/Berlin"), 0,
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
             "<movie>\n"
             "  <title>Abendkrimi</title>\n"
             "  <tagline>Kriminalfilm, Deutschland 2005</tagline>\n"
             "  <plot>Eine Kommissarin ermittelt.\n"
             "Folge 12 der Reihe.</plot>\n"
             "  <runtime>90</runtime>\n"
             "  <dateadded>2006-01-01 19:00:00</dateadded>\n"
             "  <uniqueid type=\"crid\" default=\"true\">4294967338</uniqueid>\n"
             "</movie>\n");
  CridSpec series = abendjournal();
  series.title = "Tatort & <Co>";
  const std::string journal = dir_.write("serie.crid", crid_bytes(series));
  const RunResult r = nfo_export({"--nfo", journal});
  EXPECT_NE(r.out.find("  <set>\n    <name>Tatort &amp; &lt;Co&gt;</name>\n  </set>\n</movie>\n"),
            std::string::npos)
      << r.out;
}

// Texts that XML must escape or leave out, every byte under each table,
// and every field at its extremes.
TEST_F(NfoE2eTest, HostileTextsAndExtremes) {
  std::string all_bytes;
  for (int b = 1; b <= 0xFF; ++b) all_bytes += static_cast<char>(b);
  struct Case {
    std::string what;
    CridSpec values;
  };
  std::vector<Case> cases;
  CridSpec markup;
  markup.title = "a & b < c > d ]]> \"e\" 'f' &amp; <!-- x --> <![CDATA[y]]>";
  markup.epg_short_text = "\r\n\t \x01\x1f\x7f";
  markup.epg_long_text = "<plot>\x8A</plot>&#13;";
  markup.recording_type = 8;
  cases.push_back({"markup", markup});
  CridSpec bytes;
  bytes.title = all_bytes;
  bytes.epg_short_text = all_bytes;
  bytes.epg_long_text = all_bytes;
  bytes.recording_type = 4;
  cases.push_back({"every byte", bytes});
  CridSpec low;
  low.id = INT64_MIN;
  low.epg_start_time = INT32_MIN;
  low.epg_end_time = INT32_MIN;
  low.series_id = INT32_MIN;
  cases.push_back({"lowest", low});
  CridSpec high;
  high.id = INT64_MAX;
  high.epg_start_time = INT32_MAX - 86400;
  high.epg_end_time = INT32_MAX;
  high.series_id = INT32_MAX;
  cases.push_back({"highest, a day long", high});
  CridSpec backwards = abendkrimi();
  backwards.epg_end_time = backwards.epg_start_time - 60;
  cases.push_back({"end before start", backwards});
  CridSpec rounding = abendkrimi();
  rounding.epg_end_time = rounding.epg_start_time + 29;
  cases.push_back({"under half a minute", rounding});
  rounding.epg_end_time = rounding.epg_start_time + 30;
  cases.push_back({"half a minute", rounding});
  rounding.epg_end_time = rounding.epg_start_time + 89;
  cases.push_back({"89 seconds", rounding});
  rounding.epg_end_time = rounding.epg_start_time + 90;
  cases.push_back({"a minute and a half", rounding});
  rounding.epg_end_time = rounding.epg_start_time + 86401;
  cases.push_back({"longer than a day", rounding});
  cases.push_back({"nothing at all", CridSpec()});
  for (const Case& c : cases) {
    const std::string path = dir_.write("rec.crid", crid_bytes(c.values));
    // The tables differ only in the upper half.
    std::vector<std::string> tables = {"ISO-8859-9"};
    if (c.what == "every byte") tables = {"ISO-8859-9", "ISO-8859-1", "ISO-8859-15"};
    for (const std::string& table : tables) {
      for (const std::string kind : {"movie", "episode", "tvshow"}) {
        for (const std::string tz : {"UTC", "Europe/Berlin"}) {
          SCOPED_TRACE(c.what + " " + table + " " + kind + " " + tz);
          const RunResult r = nfo_export({"--nfo=" + kind, "--charset=" + table, path}, tz);
          EXPECT_EQ(r.status, 0);
          expect_document(r.out, path, kind, table, tz);
        }
      }
    }
  }
}

// An incomplete read writes what was read, with the warning and status 4;
// -o replaces the file whole, and writes nothing to standard output.
TEST_F(NfoE2eTest, IncompleteReadAndOutputFile) {
  const std::string whole = crid_bytes(abendkrimi());
  const std::string cut = dir_.write("kurz.crid", whole.substr(0, 100));
  CridRecord record;
  const std::string why = record.read_crid_file(cut).message();
  const RunResult r = nfo_export({"--nfo", cut});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "crid-export: " + cut + ": incomplete: " + why + "\n");
  expect_document(r.out, cut, "movie", "ISO-8859-9", "UTC");

  const std::string path = dir_.write("abendkrimi.crid", whole);
  ASSERT_EQ(mkdir(dir_.file("Krimi").c_str(), 0755), 0);
  const std::string show = dir_.write("Krimi/tvshow.nfo", std::string(5000, 'x'));
  expect_run(nfo_export({"--nfo=tvshow", "-o", show, path}), 0, "");
  EXPECT_EQ(read_file(show), nfo_export({"--nfo=tvshow", path}).out);
  EXPECT_EQ(names_in(dir_.file("Krimi")), std::vector<std::string>{"tvshow.nfo"});
}

TEST_F(NfoE2eTest, UsageErrors) {
  const std::string path = dir_.write("a.crid", crid_bytes(abendkrimi()));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c : {
           Case{{"--nfo=film", path}, "unknown kind 'film'; known are movie, episode, tvshow"},
           Case{{"--nfo", "--json", path}, "--json or --nfo, not both"},
           Case{{"--beside", path}, "--beside goes with --nfo"},
           Case{{"--nfo", "--beside", "-o", "x.nfo", path}, "--beside or -o, not both"},
           Case{{"--nfo", "--name=%f.nfo", path}, "--name goes with --beside"},
           Case{{"--nfo", "--force", path}, "--force goes with --beside"},
           Case{{"--nfo", "--beside", "--name=%f.%x", path}, "--name: '%x' is none of %d, %f, %p, %%"},
           Case{{"--nfo", "--beside", "--name=%f%", path}, "--name: '%' is none of %d, %f, %p, %%"},
           Case{{"--nfo", path, path}, "one CRID_FILE only; '" + path + "' is one more"},
       }) {
    SCOPED_TRACE(c.message);
    const RunResult r = nfo_export(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "crid-export: " + c.message + "\n");
  }
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"a.crid"});
}

// --beside: each recording's .nfo next to it, named by the template.
TEST_F(NfoE2eTest, BesideNamesEachDocument) {
  CridSpec c = abendkrimi();
  const std::string krimi = dir_.write("abendkrimi.crid", crid_bytes(c));
  const std::string odd = dir_.write("Der \"Film\" K\xf6ln $x.crid", crid_bytes(c));
  const std::string bare = dir_.write("ohne-endung", crid_bytes(c));
  const std::string document = nfo_export({"--nfo", krimi}).out;
  struct Case {
    std::string name_template;
    std::vector<std::string> made;
  };
  for (const Case& k : {Case{"", {"Der \"Film\" K\xf6ln $x.nfo", "abendkrimi.nfo", "ohne-endung.nfo"}},
                        Case{"%d%p.nfo", {"abendkrimi.001.nfo"}},
                        Case{"%dx%%y-%f.xml", {"x%y-Der \"Film\" K\xf6ln $x.xml", "x%y-abendkrimi.xml",
                                               "x%y-ohne-endung.xml"}}}) {
    SCOPED_TRACE(k.name_template);
    std::vector<std::string> args = {"--nfo", "--beside"};
    if (!k.name_template.empty()) args.push_back("--name=" + k.name_template);
    args.insert(args.end(), {krimi, odd, bare});
    expect_run(nfo_export(args), 0, "");
    std::vector<std::string> expected = k.made;
    expected.insert(expected.end(), {"Der \"Film\" K\xf6ln $x.crid", "abendkrimi.crid", "ohne-endung"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir_.path()), expected);
    for (const std::string& made : k.made) {
      // The film of the crid file whose name it carries: the same texts.
      EXPECT_EQ(read_file(dir_.file(made)).substr(0, 100), document.substr(0, 100)) << made;
      unlink(dir_.file(made).c_str());
    }
  }
  // A relative path: %d is empty, the document lands in the working folder.
  expect_run(run({"bash", "-c",
                  "cd \"$1\" && exec " + tool_words("CRID_EXPORT", CRID_EXPORT_BUILT) +
                      "--nfo --beside abendkrimi.crid",
                  "bash", dir_.path()}),
             0, "");
  EXPECT_EQ(read_file(dir_.file("abendkrimi.nfo")), document);
  // "%%p" is no piece: a recording without pieces, title or ".crid" gets
  // its document, titled by its file name; a file named just ".crid" is
  // NAME ".crid" with NAME empty.
  const std::string empty = dir_.write("ohne-titel", crid_bytes(CridSpec()));
  const std::string hidden = dir_.write(".crid", crid_bytes(CridSpec()));
  expect_run(nfo_export({"--nfo", "--beside", "--name=%d%%p-%f.nfo", empty, hidden}), 0, "");
  EXPECT_NE(read_file(dir_.file("%p-ohne-titel.nfo")).find("\n  <title>ohne-titel</title>\n"), std::string::npos);
  EXPECT_TRUE(file_exists(dir_.file("%p-.nfo")));
}

// A name made from the file's contents cannot leave its folder: a first
// piece named "../x", "/etc/x", "..", ".", "" or none fails that file and
// writes nothing anywhere.
TEST_F(NfoE2eTest, BesideRefusesPieceNamesThatLeaveTheFolder) {
  ASSERT_EQ(mkdir(dir_.file("aufnahmen").c_str(), 0755), 0);
  std::vector<std::string> paths;
  std::string err;
  int n = 0;
  for (const std::string piece : {"../x", "/etc/x", "..", ".", "", "a/b"}) {
    CridSpec c;
    c.pieces = {{piece, 0, 0, 0}};
    paths.push_back(dir_.write("aufnahmen/" + std::to_string(++n) + ".crid", crid_bytes(c)));
    err += "crid-export: " + paths.back() + ": the first piece's control-file name '" + piece +
           "' cannot name a file\n";
  }
  paths.push_back(dir_.write("aufnahmen/ohne.crid", crid_bytes(CridSpec())));
  err += "crid-export: " + paths.back() + ": the first piece's control-file name '' cannot name a file\n";
  std::vector<std::string> args = {"--nfo", "--beside", "--name=%d%p.nfo"};
  args.insert(args.end(), paths.begin(), paths.end());
  expect_run(nfo_export(args), 3, "", err);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"aufnahmen"});
  EXPECT_EQ(names_in(dir_.file("aufnahmen")),
            (std::vector<std::string>{"1.crid", "2.crid", "3.crid", "4.crid", "5.crid", "6.crid",
                                      "ohne.crid"}));
}

// A folder of good, truncated, missing and unreadable recordings: one line
// for each that fails, the worst status, the others written.
TEST_F(NfoE2eTest, BesideGoesOnAfterFailures) {
  const std::string folder = dir_.file("aufnahmen");
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  const std::string whole = crid_bytes(abendkrimi());
  const std::string good = dir_.write("aufnahmen/gut.crid", whole);
  const std::string cut = dir_.write("aufnahmen/kurz.crid", whole.substr(0, 100));
  const std::string missing = folder + "/fehlt.crid";
  const std::string locked = dir_.write("aufnahmen/gesperrt.crid", whole);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  CridRecord record;
  const std::string why = record.read_crid_file(cut).message();
  const RunResult r = run_unprivileged(
      "CRID_EXPORT", CRID_EXPORT_BUILT, {"--nfo", "--beside", good, cut, missing, locked}, dir_);
  expect_run(r, 3, "",
             "crid-export: " + cut + ": incomplete: " + why + "\n" + "crid-export: " + missing +
                 ": No such file or directory\n" + "crid-export: " + locked +
                 ": Permission denied\n");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"gesperrt.crid", "gut.crid", "gut.nfo",
                                                        "kurz.crid", "kurz.nfo"}));
  expect_document(read_file(folder + "/kurz.nfo"), cut, "movie", "ISO-8859-9", "UTC");
  // Without the unreadable one the worst is the missing one, then the cut one.
  EXPECT_EQ(nfo_export({"--nfo", "--beside", "--force", good, cut, missing}).status, 2);
  EXPECT_EQ(nfo_export({"--nfo", "--beside", "--force", good, cut}).status, 4);
}

// An .nfo newer than its crid file is an owner's or an earlier run's: left
// alone, and rewritten with --force or once the crid file changes.
TEST_F(NfoE2eTest, BesideLeavesUpToDateDocumentsAlone) {
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  const std::string nfo = dir_.file("abendkrimi.nfo");
  expect_run(nfo_export({"--nfo", "--beside", path}), 0, "");
  const std::string document = read_file(nfo);
  ASSERT_NE(document, "");
  auto set_times = [](const std::string& file, std::time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    return utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
  };
  const std::time_t now = std::time(nullptr);
  ASSERT_TRUE(TempDir::write_file(nfo, "mein eigenes\n"));
  ASSERT_TRUE(set_times(path, now - 100) && set_times(nfo, now - 50));
  expect_run(nfo_export({"--nfo", "--beside", path}), 0, "");
  EXPECT_EQ(read_file(nfo), "mein eigenes\n");
  ASSERT_TRUE(set_times(nfo, now - 100));  // As old as the crid file: rewritten.
  expect_run(nfo_export({"--nfo", "--beside", path}), 0, "");
  EXPECT_EQ(read_file(nfo), document);
  ASSERT_TRUE(TempDir::write_file(nfo, "mein eigenes\n"));
  ASSERT_TRUE(set_times(path, now - 100) && set_times(nfo, now - 50));
  expect_run(nfo_export({"--nfo", "--beside", "--force", path}), 0, "");
  EXPECT_EQ(read_file(nfo), document);
  // With %p the file is read for the name, and the rule is the same.
  const std::string by_piece = dir_.file("abendkrimi.001.nfo");
  ASSERT_TRUE(TempDir::write_file(by_piece, "mein eigenes\n"));
  ASSERT_TRUE(set_times(by_piece, now - 50));
  expect_run(nfo_export({"--nfo", "--beside", "--name=%d%p.nfo", path}), 0, "");
  EXPECT_EQ(read_file(by_piece), "mein eigenes\n");
}

// An .nfo that is a link, or another user's file, in a shared sticky folder
// is refused as -o refuses it; the caller's own link is followed.
TEST_F(NfoE2eTest, BesideInASharedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  const std::string shared = dir_.file("tmp");
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string target = dir_.write("ziel", "alt\n");
  const std::string a = dir_.write("tmp/a.crid", crid_bytes(abendkrimi()));
  const std::string b = dir_.write("tmp/b.crid", crid_bytes(abendkrimi()));
  const std::string c = dir_.write("tmp/c.crid", crid_bytes(abendkrimi()));
  ASSERT_EQ(symlink(target.c_str(), (shared + "/a.nfo").c_str()), 0);
  ASSERT_EQ(lchown((shared + "/a.nfo").c_str(), kNobody, kNobody), 0);
  ASSERT_TRUE(TempDir::write_file(shared + "/b.nfo", "fremd\n"));
  ASSERT_EQ(chown((shared + "/b.nfo").c_str(), kNobody, kNobody), 0);
  const std::string mine = dir_.write("mein-ziel", "alt\n");
  ASSERT_EQ(symlink(mine.c_str(), (shared + "/c.nfo").c_str()), 0);
  expect_run(nfo_export({"--nfo", "--beside", "--force", a, b, c}), 3, "",
             "crid-export: " + shared + "/a.nfo: Permission denied\ncrid-export: " + shared +
                 "/b.nfo: Permission denied\n");
  EXPECT_EQ(read_file(target), "alt\n");
  EXPECT_EQ(read_file(shared + "/b.nfo"), "fremd\n");
  EXPECT_EQ(read_file(mine), nfo_export({"--nfo", c}).out);
}

}  // namespace
