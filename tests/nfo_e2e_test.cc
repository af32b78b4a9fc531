// crid-export --nfo as a media centre's owner runs it: every document is
// read back by Python's strict XML parser and by xmllint, and each element
// compared with the record, its texts decoded by the host's iconv and its
// dates by the host's C library. CRID_EXPORT and CRID_WRAPPER select
// another build to test.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "example_recordings.h"
#include "guide_texts.h"
#include "record/crid_record.h"
#include "test_support.h"

namespace {

// Reads one document from stdin strictly, or each file named as an
// argument (after --named, each after a line "== NAME"), and prints its root, then each element in order as
// TAG[ATTRIBUTES]=HEX OF ITS TEXT, a nested one as PARENT.TAG.
const char kFlatten[] = R"(
import sys, xml.etree.ElementTree as ET
def flatten(data):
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
named = sys.argv[1:2] == ['--named']
for name in sys.argv[1 + named:] or [None]:
  if named: print('== ' + name)
  flatten(open(name, 'rb').read() if name else sys.stdin.buffer.read())
)";

// Whether the read of `note` knew `field`: every field before the one the
// note names, in the file's order, with the pieces' fields after the count.
bool knew(const ReadNote& note, const std::string& field) {
  static const std::vector<std::string> kOrder = {
      "version", "id", "recording_state", "epg_start_time", "epg_end_time",
      "user_access_data", "recording_pre_offset", "recording_post_offset", "recording_type",
      "series_id", "protected_flag", "title_length", "title", "number_of_recorded_pieces",
      "pieces", "epg_short_text_length", "epg_short_text", "epg_long_text_length",
      "epg_long_text"};
  if (note.complete()) return true;
  const std::string noted = note.field.compare(0, 7, "pieces[") == 0 ? "pieces" : note.field;
  return std::find(kOrder.begin(), kOrder.end(), field) <
         std::find(kOrder.begin(), kOrder.end(), noted);
}

// White space only: blanks, tabs, line ends, no-break spaces.
bool blank(const std::string& utf8) {
  std::string rest = utf8;
  for (std::size_t at; (at = rest.find("\xC2\xA0")) != std::string::npos;) rest.erase(at, 2);
  return rest.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

// What the flattened document of the crid file at `path` must be: values
// the read did not know left out, a start before 1970 or at its first
// second too, blank texts none, a series recording's film titled by its
// short text too and sorted by its start.
std::string expected_flat(const std::string& path, const std::string& kind,
                          const std::string& table, const std::string& tz) {
  CridRecord r;
  const ReadNote note = r.read_crid_file(path);
  std::string out;
  auto element = [&](const std::string& tag, const std::string& value,
                     const std::string& attrs = "") {
    if (!value.empty()) out += tag + "[" + attrs + "]=" + hex(value) + "\n";
  };
  auto text = [&](const std::string& field, const std::string& stored) {
    const std::string value = knew(note, field) ? guide_by_iconv(stored, table) : "";
    return blank(value) ? "" : value;
  };
  const std::string title = text("title", r.stored_title);
  std::string name = path.substr(path.rfind('/') + 1);
  name = name.substr(0, name.size() - 5);  // The tests' names end in ".crid".
  const std::string shown = title.empty() ? name : title;
  const std::string subtitle = text("epg_short_text", r.stored_epg_short_text);
  const std::string plot = text("epg_long_text", r.stored_epg_long_text);
  const bool started = r.epg_start_time > 0 && knew(note, "epg_start_time");
  const std::int64_t span = static_cast<std::int64_t>(r.epg_end_time) - r.epg_start_time;
  const std::string runtime = !started || !knew(note, "epg_end_time") || span > 86400 ||
                                      (span + 30) / 60 < 1
                                  ? ""
                                  : std::to_string((span + 30) / 60);
  const std::string added =
      started ? host_strftime(r.epg_start_time, tz, "%Y-%m-%d %H:%M:%S") : "";
  const std::string id = r.id == 0 || !knew(note, "id") ? "" : std::to_string(r.id);
  const std::string crid = "default=true type=crid";
  if (kind == "tvshow") {
    out = "tvshow\n";
    element("title", shown);
    element("uniqueid",
            r.series_id == 0 || !knew(note, "series_id") ? "" : std::to_string(r.series_id),
            "default=true type=crid-series");
  } else if (kind == "episode") {
    out = "episodedetails\n";
    element("title", subtitle.empty() ? shown : subtitle);
    element("showtitle", title);
    element("plot", plot);
    element("runtime", runtime);
    element("aired", started ? host_strftime(r.epg_start_time, tz, "%Y-%m-%d") : "");
    element("dateadded", added);
    element("uniqueid", id, crid);
  } else {
    const bool series = (r.recording_type == 4 || r.recording_type == 8) &&
                        knew(note, "recording_type") && !title.empty();
    out = "movie\n";
    element("title", series && !subtitle.empty() ? title + " \xE2\x80\x93 " + subtitle : shown);
    if (series && started) {
      element("sorttitle", title + " " + host_strftime(r.epg_start_time, tz, "%Y-%m-%d %H:%M"));
    }
    element("tagline", subtitle);
    element("plot", plot);
    element("runtime", runtime);
    element("dateadded", added);
    element("uniqueid", id, crid);
    if (series) element("set.name", title);
  }
  return out;
}

// A document written beside its crid file without its stamp, the comment
// on its second line: what standard output gets.
std::string without_stamp(const std::string& document) {
  const std::size_t first = document.find('\n');
  const std::string stamp = "<!-- written by crid-export ";
  if (first == std::string::npos || document.compare(first + 1, stamp.size(), stamp) != 0) {
    return document;
  }
  return document.substr(0, first + 1) + document.substr(document.find('\n', first + 1) + 1);
}

// The stamp line of a document, or "".
std::string stamp_of(const std::string& document) {
  const std::size_t first = document.find('\n');
  if (first == std::string::npos) return "";
  const std::string line = document.substr(first + 1, document.find('\n', first + 1) - first - 1);
  return line.compare(0, 5, "<!-- ") == 0 ? line : "";
}

// Waits until the clock has moved a tick of the coarsest file system's
// clock (two seconds) past a file just written, so that its times tell any
// later change.
void let_times_settle() { usleep(2100 * 1000); }

class NfoE2eTest : public ::testing::Test {
 protected:
  // Checks that `document` parses strictly, in Python and in xmllint, and
  // holds exactly what the record of `path` says; by check_documents().
  void expect_document(const std::string& document, const std::string& path,
                       const std::string& kind, const std::string& table, const std::string& tz) {
    expect_flat(path + " " + kind + " " + table + " " + tz, document,
                expected_flat(path, kind, table, tz));
  }
  // Checks that `document` (of the case `what`) parses strictly and
  // flattens to `flat`; by check_documents().
  void expect_flat(const std::string& what, const std::string& document, const std::string& flat) {
    const std::string file = dir_.write("check" + std::to_string(checks_.size()) + ".nfo", document);
    checks_.push_back({what, file, document, flat});
  }
  void TearDown() override { check_documents(); }
  // Checks the documents given since the last call, with one Python and
  // one xmllint for all.
  void check_documents() {
    if (checks_.empty()) return;
    std::vector<std::string> flatten = {"python3", "-c", kFlatten, "--named"};
    std::vector<std::string> lint = {"xmllint", "--noout"};
    for (const Check& c : checks_) {
      flatten.push_back(c.file);
      lint.push_back(c.file);
    }
    const RunResult flat = run(flatten);
    EXPECT_EQ(flat.status, 0) << flat.err;
    for (std::size_t k = 0; k < checks_.size(); ++k) {
      const std::string head = "== " + checks_[k].file + "\n";
      const std::size_t at = flat.out.find(head);
      const std::size_t next = k + 1 < checks_.size() ? flat.out.find("== " + checks_[k + 1].file + "\n")
                                                      : flat.out.size();
      SCOPED_TRACE(checks_[k].what);
      ASSERT_NE(at, std::string::npos) << checks_[k].document;
      EXPECT_EQ(flat.out.substr(at + head.size(), next - at - head.size()), checks_[k].flat)
          << checks_[k].document;
    }
    expect_run(run(lint), 0, "");
    checks_.clear();
  }
  struct Check {
    std::string what, file, document, flat;
  };
  std::vector<Check> checks_;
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
        const RunResult r = run_tool(kExport, {"--nfo=" + kind, path}, {tz, kCLocale});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        expect_document(r.out, path, kind, "ISO-8859-9", tz);
      }
    }
  }
  // --nfo alone is a film, to the byte.
  const std::string krimi = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  expect_run(run_tool(kExport, {"--nfo", krimi}, kBerlin), 0,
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
  const RunResult r = run_tool(kExport, {"--nfo", journal}, kUtc);
  EXPECT_NE(r.out.find("  <set>\n    <name>Tatort &amp; &lt;Co&gt;</name>\n  </set>\n</movie>\n"),
            std::string::npos)
      << r.out;
}

// Texts that XML must escape or leave out, every byte under each table,
// and every field at its extremes.
TEST_F(NfoE2eTest, HostileTextsAndExtremes) {
  // Every byte without a selector, and the control codes that switch no
  // table.
  std::string all_bytes;
  for (int b = 0x20; b <= 0xFF; ++b) all_bytes += static_cast<char>(b);
  all_bytes += std::string("\x00\x08\x09\x0A\x0C\x0D\x0E\x0F\x11\x15\x1F\x0D\x0A", 13);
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
  CridSpec blank = abendkrimi();
  blank.title = " \t\xA0 ";
  blank.epg_short_text = "\x8A ";
  blank.recording_type = 4;
  cases.push_back({"blank title and short text, a series", blank});
  CridSpec lone = abendkrimi();
  lone.title = "\xA0";
  cases.push_back({"a title of one no-break space", lone});
  CridSpec before = abendkrimi();
  before.epg_start_time = -1;
  before.recording_type = 8;
  cases.push_back({"a series starting a second before 1970", before});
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
  CridSpec unstarted = abendkrimi();
  unstarted.epg_start_time = 0;
  unstarted.epg_end_time = 5400;
  cases.push_back({"no start, but an end", unstarted});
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
          const RunResult r = run_tool(kExport, {"--nfo=" + kind, "--charset=" + table, path}, {tz, kCLocale});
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
  const RunResult r = run_tool(kExport, {"--nfo", cut}, kUtc);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "crid-export: " + cut + ": incomplete: " + why + "\n");
  expect_document(r.out, cut, "movie", "ISO-8859-9", "UTC");

  const std::string path = dir_.write("abendkrimi.crid", whole);
  ASSERT_EQ(mkdir(dir_.file("Krimi").c_str(), 0755), 0);
  const std::string show = dir_.write("Krimi/tvshow.nfo", std::string(5000, 'x'));
  expect_run(run_tool(kExport, {"--nfo=tvshow", "-o", show, path}, kUtc), 0, "");
  // The file carries the stamp, naming the crid file; standard output not.
  EXPECT_EQ(without_stamp(read_file(show)), run_tool(kExport, {"--nfo=tvshow", path}, kUtc).out);
  EXPECT_NE(stamp_of(read_file(show)).find(" from abendkrimi.crid "), std::string::npos);
  EXPECT_EQ(names_in(dir_.file("Krimi")), std::vector<std::string>{"tvshow.nfo"});
  // The stamp names the file in printable ASCII but the blank, '%' and
  // '-', every other byte as %HH: one word that no name can end early.
  const std::string odd = dir_.write("a b%c-d~!\x7F\xC3.crid", whole);
  expect_run(run_tool(kExport, {"--nfo", "-o", dir_.file("odd.nfo"), odd}, kUtc), 0, "");
  EXPECT_NE(stamp_of(read_file(dir_.file("odd.nfo"))).find(" from a%20b%25c%2Dd~!%7F%C3.crid "),
            std::string::npos)
      << stamp_of(read_file(dir_.file("odd.nfo")));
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
           Case{{"--nfo", "--beside", "--name=%d%p", path}, "--name: '%d%p' does not end in .nfo"},
           Case{{"--nfo", "--beside", "--name=%d%f.xml", path},
                "--name: '%d%f.xml' does not end in .nfo"},
           Case{{"--nfo", "--beside", "--name=nfo", path}, "--name: 'nfo' does not end in .nfo"},
           Case{{"--nfo", "--beside", "--name=", path}, "--name is empty"},
           Case{{"--nfo", "--verbose", path}, "--verbose goes with --beside"},
           Case{{"--nfo", path, path}, "one CRID_FILE only; '" + path + "' is one more"},
       }) {
    SCOPED_TRACE(c.message);
    const RunResult r = run_tool(kExport, c.args, kUtc);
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
  const std::string document = run_tool(kExport, {"--nfo", krimi}, kUtc).out;
  struct Case {
    std::string name_template;
    std::vector<std::string> made;
  };
  for (const Case& k : {Case{"", {"Der \"Film\" K\xf6ln $x.nfo", "abendkrimi.nfo", "ohne-endung.nfo"}},
                        Case{"%d%p.nfo", {"abendkrimi.001.nfo"}},
                        Case{"%d%f-%p.nfo", {"Der \"Film\" K\xf6ln $x-abendkrimi.001.nfo",
                                             "abendkrimi-abendkrimi.001.nfo",
                                             "ohne-endung-abendkrimi.001.nfo"}},
                        Case{"%dx%%y-%f.nfo", {"x%y-Der \"Film\" K\xf6ln $x.nfo", "x%y-abendkrimi.nfo",
                                               "x%y-ohne-endung.nfo"}}}) {
    SCOPED_TRACE(k.name_template);
    std::vector<std::string> args = {"--nfo", "--beside"};
    if (!k.name_template.empty()) args.push_back("--name=" + k.name_template);
    args.insert(args.end(), {krimi, odd, bare});
    // One document for one crid file: the others that name it fail.
    const std::string twice =
        "crid-export: " + dir_.file("abendkrimi.001.nfo") +
        ": another crid file of this run names it; nothing written\n";
    if (k.made.size() == 1) {
      expect_run(run_tool(kExport, args, kUtc), 3, "", twice + twice);
    } else {
      expect_run(run_tool(kExport, args, kUtc), 0, "");
    }
    std::vector<std::string> expected = k.made;
    expected.insert(expected.end(), {"Der \"Film\" K\xf6ln $x.crid", "abendkrimi.crid", "ohne-endung"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir_.path()), expected);
    for (const std::string& made : k.made) {
      // The film of the crid file whose name it carries: the same texts.
      EXPECT_EQ(without_stamp(read_file(dir_.file(made))).substr(0, 100), document.substr(0, 100))
          << made;
      unlink(dir_.file(made).c_str());
    }
  }
  // A piece's name first in the template, named from the working folder;
  // a name there that does not begin with the crid file's folder.
  ASSERT_EQ(mkdir(dir_.file("hier").c_str(), 0755), 0);
  expect_run(run({"bash", "-c", "cd \"$1\" && " + tool_words(kExport) +
                                    "--nfo --beside --name=%p.nfo abendkrimi.crid && cd hier && " +
                                    tool_words(kExport) + "--nfo --beside --name=%f.nfo ../abendkrimi.crid",
                  "bash", dir_.path()},
                 options_in(kUtc)),
             0, "");
  for (const char* made : {"abendkrimi.001.nfo", "hier/abendkrimi.nfo"}) {
    EXPECT_EQ(without_stamp(read_file(dir_.file(made))).substr(0, 100), document.substr(0, 100));
    ASSERT_EQ(unlink(dir_.file(made).c_str()), 0);
  }
  ASSERT_EQ(rmdir(dir_.file("hier").c_str()), 0);
  // The others that name a piece's document are not written at all: one
  // document is written, and said.
  const std::string piece_doc = dir_.file("abendkrimi.001.nfo");
  const std::string named_twice =
      "crid-export: " + piece_doc + ": another crid file of this run names it; nothing written\n";
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", "--name=%d%p.nfo", krimi, odd, bare},
                      kUtc),
             3, "",
             "crid-export: " + piece_doc + ": written\n" + named_twice + named_twice +
                 "crid-export: 1 written, 0 up to date, 0 kept, 2 failed, 0 incomplete\n");
  unlink(piece_doc.c_str());
  // A document named by a piece is up to date for the next run too, and
  // another's there is kept.
  let_times_settle();
  const std::vector<std::string> by_piece = {"--nfo", "--beside", "--verbose", "--name=%d%p.nfo",
                                             krimi};
  const std::string piece_nfo = dir_.file("abendkrimi.001.nfo");
  // What the template names without a piece is no document's place: a
  // FIFO there is not looked at.
  const std::string pieceless = dir_.file(".nfo");
  ASSERT_EQ(mkfifo(pieceless.c_str(), 0644), 0);
  expect_run(run_tool(kExport, by_piece, kUtc), 0, "",
             "crid-export: " + piece_nfo + ": written\n" +
                 "crid-export: 1 written, 0 up to date, 0 kept, 0 failed, 0 incomplete\n");
  expect_run(run_tool(kExport, by_piece, kUtc), 0, "",
             "crid-export: " + piece_nfo + ": up to date\n" +
                 "crid-export: 0 written, 1 up to date, 0 kept, 0 failed, 0 incomplete\n");
  unlink(pieceless.c_str());
  // Kept, a file cut short after its pieces says nothing more, as one
  // that is not read at all.
  ASSERT_TRUE(TempDir::write_file(piece_nfo, "mein eigenes\n"));
  const std::string whole = crid_bytes(c);
  ASSERT_TRUE(TempDir::write_file(krimi, whole.substr(0, whole.size() - 3)));
  expect_run(run_tool(kExport, by_piece, kUtc), 0, "",
             "crid-export: " + piece_nfo + ": not ours, kept\n" +
                 "crid-export: 0 written, 0 up to date, 1 kept, 0 failed, 0 incomplete\n");
  ASSERT_TRUE(TempDir::write_file(krimi, whole));
  unlink(piece_nfo.c_str());
  // A relative path: %d is empty, the document lands in the working folder.
  expect_run(run({"bash", "-c",
                  "cd \"$1\" && " + tool_words(kExport) +
                      "--nfo --beside abendkrimi.crid && exec " +
                      tool_words(kExport) +
                      "--nfo --beside --name=.nfo abendkrimi.crid",
                  "bash", dir_.path()},
                 options_in(kUtc)),
             0, "");
  EXPECT_EQ(without_stamp(read_file(dir_.file("abendkrimi.nfo"))), document);
  EXPECT_EQ(without_stamp(read_file(dir_.file(".nfo"))), document);  // The shortest name.
  unlink(dir_.file(".nfo").c_str());
  // "%%p" is no piece: a recording without pieces, title or ".crid" gets
  // its document, titled by its file name; a file named just ".crid" is
  // NAME ".crid" with NAME empty.
  const std::string empty = dir_.write("ohne-titel", crid_bytes(CridSpec()));
  const std::string hidden = dir_.write(".crid", crid_bytes(CridSpec()));
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--name=%d%%p-%f.nfo", empty, hidden}, kUtc), 0, "");
  EXPECT_NE(read_file(dir_.file("%p-ohne-titel.nfo")).find("\n  <title>ohne-titel</title>\n"), std::string::npos);
  EXPECT_NE(read_file(dir_.file("%p-.nfo")).find("\n  <title>.crid</title>\n"), std::string::npos);
}

// A name made from the file's contents cannot leave its folder: a first
// piece named "../x", "/etc/x", "..", ".", "" or none fails that file and
// writes nothing anywhere.
TEST_F(NfoE2eTest, BesideRefusesPieceNamesThatLeaveTheFolder) {
  ASSERT_EQ(mkdir(dir_.file("aufnahmen").c_str(), 0755), 0);
  // A good one first: the refused ones after it touch its document neither.
  CridSpec good = abendkrimi();
  good.pieces = {{"gut.001", 0, 0, 0}};
  std::vector<std::string> paths = {dir_.write("aufnahmen/gut.crid", crid_bytes(good))};
  std::string err;
  int n = 0;
  for (const std::string piece : {"../x", "/etc/x", "..", ".", "", "a/b"}) {
    CridSpec c;
    c.title = "refused";
    c.pieces = {{piece, 0, 0, 0}};
    paths.push_back(dir_.write("aufnahmen/" + std::to_string(++n) + ".crid", crid_bytes(c)));
    err += "crid-export: " + paths.back() + ": the first piece's control-file name '" + piece +
           "' cannot name a file\n";
  }
  paths.push_back(dir_.write("aufnahmen/ohne.crid", crid_bytes(CridSpec())));
  err += "crid-export: " + paths.back() + ": the first piece's control-file name '' cannot name a file\n";
  // Refused and cut short: the refusal is all it says.
  CridSpec cut;
  cut.pieces = {{"../y", 0, 0, 0}, {"b.002", 0, 0, 0}};
  const std::string cut_bytes = crid_bytes(cut);
  paths.push_back(dir_.write("aufnahmen/7.crid", cut_bytes.substr(0, cut_bytes.size() - 3)));
  err += "crid-export: " + paths.back() + ": the first piece's control-file name '../y' cannot name a file\n";
  // Cut short, its document's place a folder: that failure alone too.
  cut.pieces[0].control_file = "ordner";
  const std::string cut_folder_bytes = crid_bytes(cut);
  paths.push_back(
      dir_.write("aufnahmen/8.crid", cut_folder_bytes.substr(0, cut_folder_bytes.size() - 3)));
  ASSERT_EQ(mkdir(dir_.file("aufnahmen/ordner.nfo").c_str(), 0755), 0);
  err += "crid-export: " + dir_.file("aufnahmen/ordner.nfo") + ": not a regular file\n";
  std::vector<std::string> args = {"--nfo", "--beside", "--name=%d%p.nfo"};
  args.insert(args.end(), paths.begin(), paths.end());
  expect_run(run_tool(kExport, args, kUtc), 3, "", err);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"aufnahmen"});
  EXPECT_EQ(names_in(dir_.file("aufnahmen")),
            (std::vector<std::string>{"1.crid", "2.crid", "3.crid", "4.crid", "5.crid", "6.crid",
                                      "7.crid", "8.crid", "gut.001.nfo", "gut.crid", "ohne.crid",
                                      "ordner.nfo"}));
  EXPECT_NE(read_file(dir_.file("aufnahmen/gut.001.nfo")).find("<title>Abendkrimi</title>"),
            std::string::npos);
  // A piece whose document would be the crid file itself, even with --force.
  CridSpec self = abendkrimi();
  self.pieces = {{"selbst", 0, 0, 0}};
  const std::string self_path = dir_.write("aufnahmen/selbst.nfo", crid_bytes(self));
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--force", "--name=%d%p.nfo", self_path}, kUtc), 3, "",
             "crid-export: " + self_path + ": is the crid file itself; nothing written\n");
  EXPECT_EQ(read_file(self_path), crid_bytes(self));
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
  // A document there that cannot be read: whose it is cannot be told.
  const std::string closed = dir_.write("aufnahmen/zu.crid", whole);
  const std::string closed_nfo = dir_.write("aufnahmen/zu.nfo", "mein eigenes\n");
  ASSERT_EQ(chmod(closed_nfo.c_str(), 0), 0);
  CridRecord record;
  const std::string why = record.read_crid_file(cut).message();
  const RunResult r = run_tool(kExport,
      {"--nfo", "--beside", good, cut, missing, locked, closed}, kUtc, unprivileged(dir_));
  expect_run(r, 3, "",
             "crid-export: " + cut + ": incomplete: " + why + "\n" + "crid-export: " + missing +
                 ": No such file or directory\n" + "crid-export: " + locked +
                 ": Permission denied\n" + "crid-export: " + closed_nfo + ": Permission denied\n");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"gesperrt.crid", "gut.crid", "gut.nfo",
                                                        "kurz.crid", "kurz.nfo", "zu.crid",
                                                        "zu.nfo"}));
  expect_document(read_file(folder + "/kurz.nfo"), cut, "movie", "ISO-8859-9", "UTC");
  // Another user's documents in a folder others may write to are not
  // replaced, even by root with --force.
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--force", good}, kUtc), 3, "",
             "crid-export: " + folder + "/gut.nfo: Permission denied\n");
  ASSERT_EQ(unlink((folder + "/gut.nfo").c_str()), 0);
  ASSERT_EQ(unlink((folder + "/kurz.nfo").c_str()), 0);
  // Without the unreadable one the worst is the missing one, then the cut one.
  EXPECT_EQ(run_tool(kExport, {"--nfo", "--beside", "--force", good, cut, missing}, kUtc).status, 2);
  EXPECT_EQ(run_tool(kExport, {"--nfo", "--beside", "--force", good, cut}, kUtc).status, 4);
}

// What --verbose says comes in the order of the files, a file the loop
// finds missing after the document before it; a place whose name cannot be
// made fails each file alike; and a document of ours that is, by a hard
// link, the crid file itself is not written over it, even with --force.
TEST_F(NfoE2eTest, BesideSaysEachPlaceInTurn) {
  const std::string a = dir_.write("a.crid", crid_bytes(abendkrimi()));
  const std::string b = dir_.write("b.crid", crid_bytes(abendkrimi()));
  const std::string missing = dir_.file("fehlt.crid");
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", a, missing}, kUtc), 2, "",
             "crid-export: " + dir_.file("a.nfo") + ": written\n" + "crid-export: " + missing +
                 ": " + reason(ENOENT) + "\n" +
                 "crid-export: 1 written, 0 up to date, 0 kept, 1 failed, 0 incomplete\n");
  // A cut crid file's document and the next one's, each as it was made.
  const std::string cut = dir_.write("kurz.crid", crid_bytes(abendkrimi()).substr(0, 60));
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", cut, b}, kUtc), 4, "",
             "crid-export: " + dir_.file("kurz.nfo") + ": written from an incomplete read\n" +
                 "crid-export: " + cut +
                 ": incomplete: number_of_recorded_pieces at offset 60 does not fit in the file's 60 "
                 "bytes\n" +
                 "crid-export: " + dir_.file("b.nfo") + ": written\n" +
                 "crid-export: 2 written, 0 up to date, 0 kept, 0 failed, 1 incomplete\n");
  for (const char* made : {"kurz.crid", "kurz.nfo", "b.nfo"}) {
    ASSERT_EQ(unlink(dir_.file(made).c_str()), 0);
  }
  const std::string long_name = dir_.file(std::string(260, 'x') + ".nfo");
  const std::string too_long = "crid-export: " + long_name + ": " + reason(ENAMETOOLONG) + "\n";
  expect_run(run_tool(kExport,
                      {"--nfo", "--beside", "--verbose", "--name=%d" + std::string(260, 'x') + ".nfo",
                       a, b},
                      kUtc),
             3, "",
             too_long + too_long +
                 "crid-export: 0 written, 0 up to date, 0 kept, 2 failed, 0 incomplete\n");
  const std::string ours = read_file(dir_.file("a.nfo"));
  ASSERT_EQ(unlink(dir_.file("a.nfo").c_str()), 0);
  ASSERT_TRUE(TempDir::write_file(a, ours));
  ASSERT_EQ(link(a.c_str(), dir_.file("a.nfo").c_str()), 0);
  for (const char* force : {"--verbose", "--force"}) {
    SCOPED_TRACE(force);
    expect_run(run_tool(kExport, {"--nfo", "--beside", force, a}, kUtc), 3, "",
               "crid-export: " + dir_.file("a.nfo") + ": is the crid file itself; nothing written\n" +
                   (std::string(force) == "--verbose"
                        ? "crid-export: 0 written, 0 up to date, 0 kept, 1 failed, 0 incomplete\n"
                        : ""));
    EXPECT_EQ(read_file(dir_.file("a.nfo")), ours);
  }
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"a.crid", "a.nfo", "b.crid"}));
}

// A document is up to date while its crid file is unchanged and it was
// written for the same kind and table: then it is left alone and the crid
// file not read. Any change to the crid file, even one that keeps its
// modification time, and another kind or table rewrite it; a document of
// an earlier version (no stamp) counts as the tool's own. --verbose says
// what became of each file, then the counts.
TEST_F(NfoE2eTest, BesideRewritesWhatChanged) {
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  const std::string other = dir_.write("anders.crid", crid_bytes(CridSpec()));
  const std::string nfo = dir_.file("abendkrimi.nfo");
  let_times_settle();
  const std::string counts = "crid-export: 0 written, 1 up to date, 0 kept, 0 failed, 0 incomplete\n";
  const std::string wrote = "crid-export: " + nfo + ": written\n" +
                            "crid-export: 1 written, 0 up to date, 0 kept, 0 failed, 0 incomplete\n";
  const std::string current = "crid-export: " + nfo + ": up to date\n" + counts;
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", path}, kUtc), 0, "", wrote);
  const std::string document = read_file(nfo);
  EXPECT_EQ(without_stamp(document), run_tool(kExport, {"--nfo", path}, kUtc).out);
  const std::string stamp = "<!-- written by crid-export " CRID_VERSION " as movie in ISO-8859-9 ";
  EXPECT_EQ(stamp_of(document).compare(0, stamp.size(), stamp), 0) << document;
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", path}, kUtc), 0, "", current);
  expect_run(run_tool(kExport, {"--nfo", "--beside", path}, kUtc), 0, "");  // Silent without --verbose.
  EXPECT_EQ(read_file(nfo), document);
  // A crid file that only its owner may read, and its document made
  // readable: an up-to-date document needs no read, so another user's run
  // finds it up to date.
  if (geteuid() == 0) {
    const std::string locked = dir_.write("gesperrt.crid", crid_bytes(abendkrimi()));
    ASSERT_EQ(chmod(locked.c_str(), 0600), 0);
    let_times_settle();
    expect_run(run_tool(kExport, {"--nfo", "--beside", locked}, kUtc), 0, "");
    struct stat st;
    ASSERT_EQ(stat(dir_.file("gesperrt.nfo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // No more readable than the crid file.
    ASSERT_EQ(chmod(dir_.file("gesperrt.nfo").c_str(), 0644), 0);
    expect_run(run_tool(kExport,
                                {"--nfo", "--beside", "--verbose", locked}, kUtc, unprivileged(dir_)),
               0, "",
               "crid-export: " + dir_.file("gesperrt.nfo") + ": up to date\n" + counts);
    // Its mode changed: no longer up to date, and then it must be read.
    ASSERT_EQ(chmod(locked.c_str(), 0640), 0);
    expect_run(run_tool(kExport, {"--nfo", "--beside", locked}, kUtc, unprivileged(dir_)),
               3, "", "crid-export: " + locked + ": Permission denied\n");
  }

  auto set_mtime = [](const std::string& file, std::time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    return utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
  };
  struct Change {
    std::string what;
    std::string command;  // For bash: $1 the crid file, $2 another one.
    std::vector<std::string> options;  // In place of --nfo.
  };
  const std::vector<Change> changes = {
           Change{"new content under the old modification time",
                  "t=$(stat -c %Y \"$1\"); printf x >> \"$1\"; touch -d @$t \"$1\"", {}},
           Change{"a copy with its times kept (cp -p)", "cp -p \"$2\" \"$1\"", {}},
           Change{"another file renamed into its place",
                  "cp -p \"$1\" \"$1.neu\" && mv \"$1.neu\" \"$1\"", {}},
           Change{"another kind", "true", {"--nfo=episode"}},
           Change{"another table", "true", {"--nfo", "--charset=ISO-8859-15"}},
           Change{"another zone", "", {}},
  };
  // Each change to a crid file of its own, in two rounds, so that the
  // times settle once for all: first the documents, then the changes.
  TempDir changed_dir;
  std::vector<std::string> befores;
  const auto crid_of = [&](std::size_t k) { return changed_dir.file(std::to_string(k) + ".crid"); };
  const auto nfo_of = [&](std::size_t k) { return changed_dir.file(std::to_string(k) + ".nfo"); };
  for (std::size_t k = 0; k < changes.size(); ++k) {
    ASSERT_TRUE(TempDir::write_file(crid_of(k), crid_bytes(abendkrimi())));
    ASSERT_TRUE(set_mtime(crid_of(k), std::time(nullptr) - 1000));
  }
  let_times_settle();
  for (std::size_t k = 0; k < changes.size(); ++k) {
    expect_run(run_tool(kExport, {"--nfo", "--beside", crid_of(k)}, kUtc), 0, "");
    befores.push_back(read_file(nfo_of(k)));
    const Change& c = changes[k];
    ASSERT_EQ(run({"bash", "-c", c.command.empty() ? "true" : c.command, "bash", crid_of(k), other})
                  .status, 0);
  }
  let_times_settle();
  for (std::size_t k = 0; k < changes.size(); ++k) {
    const Change& c = changes[k];
    SCOPED_TRACE(c.what);
    // The dates of a document are those of the zone it was written in.
    const std::string tz = c.command.empty() ? "Europe/Berlin" : "UTC";
    std::vector<std::string> args = c.options.empty() ? std::vector<std::string>{"--nfo"}
                                                      : c.options;
    args.insert(args.end(), {"--beside", "--verbose", crid_of(k)});
    const std::string made = "crid-export: " + nfo_of(k) + ": written\n" +
                             "crid-export: 1 written, 0 up to date, 0 kept, 0 failed, 0 incomplete\n";
    expect_run(run_tool(kExport, args, {tz, kCLocale}), 0, "", made);
    EXPECT_NE(stamp_of(read_file(nfo_of(k))), stamp_of(befores[k]));
    expect_run(run_tool(kExport, args, {tz, kCLocale}), 0, "", "crid-export: " + nfo_of(k) + ": up to date\n" + counts);
  }
}

// A change time less than a tick (two seconds, FAT's) before the clock could hide a
// change made in the same tick, and a file whose state differs after the
// read was changing: the document then says so, and the next run writes
// it again. The clock and the change are the shim's.
TEST_F(NfoE2eTest, BesideTrustsAChangeTimeOnlyATickBeforeTheClock) {
  if (!shim_runs("CRID_EXPORT")) {
    GTEST_SKIP() << "no shim for this build";
  }
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  const std::string nfo = dir_.file("abendkrimi.nfo");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const long long changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 +
                            st.st_ctim.tv_nsec;
  const std::string wrote = "crid-export: " + nfo + ": written\n" +
                            "crid-export: 1 written, 0 up to date, 0 kept, 0 failed, 0 incomplete\n";
  for (const long long after : {2000000001LL, 2000000000LL, 1000000000LL, 0LL, -1000000000LL}) {
    SCOPED_TRACE(after);
    const bool settled = after > 2000000000;
    Env o = shimmed("UTC", "clock");
    o.vars.push_back("CRID_SHIM_CLOCK=" + std::to_string(changed + after));
    const std::vector<std::string> args = {"--nfo", "--beside", "--verbose", path};
    unlink(nfo.c_str());
    expect_run(run_tool(kExport, args, o), 0, "", wrote);
    const std::string stamp = stamp_of(read_file(nfo));
    EXPECT_EQ(stamp.find(" while it was changing ") == std::string::npos, settled)
        << stamp;
    // A settled document is up to date for the next run; the other is not.
    expect_run(run_tool(kExport, args, o), 0, "",
               settled ? "crid-export: " + nfo + ": up to date\n" +
                             "crid-export: 0 written, 1 up to date, 0 kept, 0 failed, 0 incomplete\n"
                       : wrote);
  }
  // A crid file that changes while it is read, long after its last change;
  // so too when only its change time moves (its mode set again).
  for (const std::string shim : {"change-on-read", "chmod-on-read"}) {
    SCOPED_TRACE(shim);
    unlink(nfo.c_str());
    let_times_settle();
    const Env o = shimmed("UTC", shim);
    const std::vector<std::string> args = {"--nfo", "--beside", "--verbose", path};
    expect_run(run_tool(kExport, args, o), 0, "", wrote);
    EXPECT_NE(stamp_of(read_file(nfo)).find(" while it was changing "),
              std::string::npos);
    let_times_settle();
    expect_run(run_tool(kExport, args, kUtc), 0, "", wrote);
    EXPECT_EQ(stamp_of(read_file(nfo)).find("was changing"), std::string::npos);
  }
}

// What this tool did not write is left alone unless --force: an owner's
// own text, or a media centre's document with elements of its own.
TEST_F(NfoE2eTest, BesideKeepsWhatIsNotItsOwn) {
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  const std::string nfo = dir_.file("abendkrimi.nfo");
  const std::string kept = "crid-export: " + nfo + ": not ours, kept\n" +
                           "crid-export: 0 written, 0 up to date, 1 kept, 0 failed, 0 incomplete\n";
  const std::string ours = run_tool(kExport, {"--nfo", path}, kUtc).out;
  const std::string centre = ours.substr(0, ours.find("</movie>")) +
                             "  <userrating>7</userrating>\n</movie>\n";
  // Ours but for the line of its root element; a stamp longer than what is
  // kept of a line (512 bytes) is none.
  std::string music = ours;
  music.replace(music.find("<movie>"), 7, "<musicvideo>");
  auto stamped = [&](std::size_t length) {
    const std::string start = "<!-- written by crid-export ";
    std::string line = start + std::string(length - start.size() - 4, 'x') + " -->";
    return ours.substr(0, ours.find('\n') + 1) + line + ours.substr(ours.find('\n'));
  };
  // A document is the tool's own by its stamp alone: one without, even in
  // the tool's own layout (an earlier version's, or one written by hand),
  // is kept until a run with --force.
  for (const std::string& own : {std::string("mein eigenes\n"), centre, std::string(""),
                                 ours, ours.substr(0, ours.size() - 1), music}) {
    SCOPED_TRACE(own);
    ASSERT_TRUE(TempDir::write_file(nfo, own));
    expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", path}, kUtc), 0, "", kept);
    EXPECT_EQ(read_file(nfo), own);
  }
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--force", path}, kUtc), 0, "");
  EXPECT_EQ(without_stamp(read_file(nfo)), ours);
  // A stamp that names another crid file is another recording's document:
  // kept without --force. Whose it is is read from the first two lines, at
  // most 4 KiB: a stamp that ends past it is none.
  const std::string others = "crid-export: " + nfo + ": another recording's, kept\n" +
                             "crid-export: 0 written, 0 up to date, 1 kept, 0 failed, 0 incomplete\n";
  for (const std::size_t length : {std::size_t{100}, 4096 - ours.find('\n') - 2,
                                   4096 - ours.find('\n') - 1}) {
    SCOPED_TRACE(length);
    const std::string document = stamped(length);
    ASSERT_TRUE(TempDir::write_file(nfo, document));
    const bool read = document.find('\n', ours.find('\n') + 1) < 4096;
    expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", path}, kUtc), 0, "",
               read ? others : kept);
    EXPECT_EQ(read_file(nfo), document);
  }
  // A stamp of another crid file by name, as another crid file's run wrote
  // it; and the same document grown sparse to 1 GiB is judged as quickly.
  const std::string other = dir_.write("anders.crid", crid_bytes(abendkrimi()));
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--force", "--name=%dabendkrimi.nfo", other}, kUtc), 0, "");
  const std::string of_other = read_file(nfo);
  EXPECT_NE(stamp_of(of_other).find(" from anders.crid "), std::string::npos);
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", path}, kUtc), 0, "", others);
  ASSERT_EQ(truncate(nfo.c_str(), std::int64_t{1} << 30), 0);
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", path}, kUtc), 0, "", others);
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--force", path}, kUtc), 0, "");
  EXPECT_NE(stamp_of(read_file(nfo)).find(" from abendkrimi.crid "), std::string::npos);
  // A document that cannot be read or looked at is none to judge: the file
  // fails.
  if (shim_runs("CRID_EXPORT")) {
    for (const std::string failing : {"read-fails", "fstat-fails"}) {
      SCOPED_TRACE(failing);
      expect_run(run_tool(kExport, {"--nfo", "--beside", path}, shimmed("UTC", failing)),
                 3, "", "crid-export: " + nfo + ": Input/output error\n");
    }
  }
}

// The longest stamp the tool writes is its own the next time: a name of
// the most bytes, each written as three, in the zone file's identity (TZ
// unset), in a long zone rule and in a long path to a zone file; read
// whole where a read gives less at a time, as a network share may.
TEST_F(NfoE2eTest, LongestStampsAreFoundAgain) {
  std::string name;
  for (int k = 0; k < 125; ++k) name += "\xC3\xA4";
  // A document of more than the 4 KiB read of it, so that short reads
  // take several steps.
  CridSpec long_text = abendkrimi();
  long_text.epg_long_text = std::string(10000, 'x');
  const std::string path = dir_.write(name + ".crid", crid_bytes(long_text));
  const std::string nfo = dir_.file(name + ".nfo");
  let_times_settle();
  const std::vector<std::string> args = {"--nfo=episode", "--beside", "--verbose", path};
  const std::string up_to_date = "crid-export: " + nfo + ": up to date\n" +
                                 "crid-export: 0 written, 1 up to date, 0 kept, 0 failed, 0 incomplete\n";
  std::string steps;
  for (int k = 0; k < 520; ++k) steps += "./";
  for (const std::string& tz : {std::string(""),
                                std::string("<Mitteleuropa>-1<Mitteleuropa-Sommer>,M3.5.0/2:00:00,M10.5.0/3:00:00"),
                                ":/usr/share/zoneinfo/" + steps + "Europe/Berlin"}) {
    SCOPED_TRACE(tz);
    const Env env{tz, kCLocale};
    expect_run(run_tool(kExport, args, env), 0, "",
               "crid-export: " + nfo + ": written\n" +
                   "crid-export: 1 written, 0 up to date, 0 kept, 0 failed, 0 incomplete\n");
    const std::string written = read_file(nfo);
    // Past 1 KiB; unset, past it too where the zone file exists.
    if (!tz.empty()) {
      ASSERT_GT(written.find('\n', written.find('\n') + 1), 1024u);
    }
    // With TZ unset the zone is the zone file's identity, so that a new
    // one is noticed; without a zone file, UTC.
    struct stat zone;
    if (tz.empty()) {
      EXPECT_NE(written.find(stat("/etc/localtime", &zone) == 0 ? " in zone localtime " : " in zone UTC"),
                std::string::npos)
          << written.substr(0, written.find('\n', written.find('\n') + 1));
    }
    expect_run(run_tool(kExport, args, env), 0, "", up_to_date);
    if (shim_runs("CRID_EXPORT")) {
      Env shorter = env;
      shorter.vars.push_back("LD_PRELOAD=" CRID_IO_SHIM);
      shorter.vars.push_back("CRID_SHIM=short-reads");
      expect_run(run_tool(kExport, args, shorter), 0, "", up_to_date);
    }
    EXPECT_EQ(read_file(nfo), written);
    ASSERT_EQ(unlink(nfo.c_str()), 0);
  }
}

// A stamp is the whole comment line the tool writes: its start, its end,
// and no "--" but the one that closes it. A line short of any of these,
// even one that names this crid file, is someone else's: kept.
TEST_F(NfoE2eTest, NearStampsAreNotOurs) {
  const std::string path = dir_.write("abendkrimi.crid", crid_bytes(abendkrimi()));
  const std::string nfo = dir_.file("abendkrimi.nfo");
  ASSERT_EQ(run_tool(kExport, {"--nfo", "--beside", path}, kUtc).status, 0);
  const std::string ours = read_file(nfo);
  const std::string stamp = stamp_of(ours);
  const std::string start = "<!-- written by crid-export ";
  ASSERT_EQ(stamp.compare(0, start.size(), start), 0) << stamp;
  ASSERT_EQ(stamp.compare(stamp.size() - 4, 4, " -->"), 0) << stamp;
  const std::string middle = stamp.substr(start.size(), stamp.size() - start.size() - 4);
  ASSERT_NE(middle.find(" from abendkrimi.crid "), std::string::npos) << stamp;
  const std::string kept = "crid-export: " + nfo + ": not ours, kept\n" +
                           "crid-export: 0 written, 0 up to date, 1 kept, 0 failed, 0 incomplete\n";
  struct Case {
    const char* what;
    std::string line;
  };
  for (const Case& c : {
           Case{"the end without its blank", start + middle + "-->"},
           Case{"no end", start + middle},
           Case{"another start", "<!-- written by crid-exporter " + middle + " -->"},
           Case{"another tool", "<!-- written by another " + middle + " -->"},
           Case{"a start of three dashes", "<!--- written by crid-export " + middle + " -->"},
           Case{"neither start nor end", "<!-- written by another " + middle + "-->"},
           Case{"a -- within", start + middle + " -- -->"},
           Case{"a -- first", start + "-- " + middle + " -->"},
           Case{"an end of three dashes", start + middle + " --->"},
       }) {
    SCOPED_TRACE(c.what);
    const std::string document = ours.substr(0, ours.find('\n') + 1) + c.line +
                                 ours.substr(ours.find('\n', ours.find('\n') + 1));
    ASSERT_TRUE(TempDir::write_file(nfo, document));
    expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", path}, kUtc), 0, "", kept);
    EXPECT_EQ(read_file(nfo), document);
  }
  // Our stamp under another declaration, as an editor may write it back,
  // of the same length or none.
  std::string edited = ours.substr(0, ours.find('\n'));
  edited.replace(edited.find("1.0"), 3, "1.1");
  for (const std::string& declaration : {edited, std::string()}) {
    SCOPED_TRACE(declaration);
    const std::string document = declaration + ours.substr(ours.find('\n'));
    ASSERT_TRUE(TempDir::write_file(nfo, document));
    expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", path}, kUtc), 0, "", kept);
    EXPECT_EQ(read_file(nfo), document);
  }
}

// What is not a regular file fails that file without being opened, and
// the run goes on: a folder, a FIFO or a socket at an .nfo's place, and a
// FIFO or a device as a crid file, which would block or never end.
TEST_F(NfoE2eTest, BesideFailsOnWhatIsNotARegularFile) {
  const std::string good = dir_.write("gut.crid", crid_bytes(abendkrimi()));
  const std::string folder = dir_.write("ordner.crid", crid_bytes(abendkrimi()));
  ASSERT_EQ(mkdir(dir_.file("ordner.nfo").c_str(), 0755), 0);
  const std::string piped = dir_.write("fifo.crid", crid_bytes(abendkrimi()));
  ASSERT_EQ(mkfifo(dir_.file("fifo.nfo").c_str(), 0644), 0);
  const std::string fifo = dir_.file("roh.crid");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string device = dir_.file("null.crid");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  // A writer that never writes keeps the FIFO open: a read would block.
  std::string command = "exec 3<>\"$1\"; exec " +
                        tool_words(kExport) +
                        "--nfo --beside \"$@\"";
  std::vector<std::string> argv = {"timeout", "20", "bash", "-c", command, "bash", fifo,
                                   folder, piped};
  if (root) argv.push_back(device);
  argv.push_back(good);
  std::string err = "crid-export: " + fifo + ": not a regular file\n" +
                    "crid-export: " + dir_.file("ordner.nfo") + ": not a regular file\n" +
                    "crid-export: " + dir_.file("fifo.nfo") + ": not a regular file\n";
  if (root) err += "crid-export: " + device + ": not a regular file\n";
  RunOptions o;
  expect_run(run(argv, o), 3, "", err);
  EXPECT_TRUE(file_exists(dir_.file("gut.nfo")));
  EXPECT_FALSE(file_exists(dir_.file("roh.nfo")));
  EXPECT_FALSE(file_exists(dir_.file("null.nfo")));
  // A FIFO put in a regular file's place after the look at it is found
  // out on the open descriptor (the shim swaps it).
  if (shim_runs("CRID_EXPORT")) {
    const std::string swapped = dir_.write("tausch.fifo.crid", crid_bytes(abendkrimi()));
    expect_run(run_tool(kExport, {"--nfo", "--beside", swapped}, shimmed("UTC", "fifo-on-open")),
               3, "", "crid-export: " + swapped + ": not a regular file\n");
    EXPECT_FALSE(file_exists(dir_.file("tausch.fifo.nfo")));
    // Nor is one of a folder's crid files so swapped read in any mode.
    const std::string folder = dir_.file("ordner");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string listed = dir_.write("ordner/tausch.fifo.crid", crid_bytes(abendkrimi()));
    expect_run(run_tool(kExport, {"--json", "--fields=title", folder}, shimmed("UTC", "fifo-on-open")),
               3, "{\"filename\": \"" + listed + "\", \"error\": \"not a regular file\"}\n",
               "crid-export: " + listed + ": not a regular file\n");
    // So is another file put in a document's place: it is not judged.
    const std::string other = dir_.write("tausch.swap.crid", crid_bytes(abendkrimi()));
    const std::string place = dir_.write("tausch.swap.nfo", "mein eigenes\n");
    expect_run(run_tool(kExport, {"--nfo", "--beside", other}, shimmed("UTC", "swap-on-open")),
               3, "", "crid-export: " + place + ": not a regular file\n");
    EXPECT_EQ(read_file(place), "mein eigenes\n");
  }
}

// In a folder that a group may write (not sticky), a member's link at an
// .nfo's place or as a crid file is refused, as in a sticky folder: the
// link to a root-only file tells nobody its texts. A document is no more
// readable than its crid file: its group bits only where its group (here
// the setgid folder's) is the crid file's.
TEST_F(NfoE2eTest, BesideInAGroupFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  const std::string group = dir_.file("gruppe");
  ASSERT_EQ(mkdir(group.c_str(), 0755), 0);
  ASSERT_EQ(chown(group.c_str(), 0, kNobody), 0);
  ASSERT_EQ(chmod(group.c_str(), 02775), 0);
  const std::string only_root = dir_.file("nur-root");
  ASSERT_EQ(mkdir(only_root.c_str(), 0700), 0);
  const std::string secret = dir_.write("nur-root/geheim", crid_bytes(abendkrimi()));
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string evil = only_root + "/boese";
  const std::string c = dir_.write("gruppe/c.crid", crid_bytes(abendkrimi()));
  ASSERT_EQ(chown(c.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(symlink(evil.c_str(), (group + "/c.nfo").c_str()), 0);
  ASSERT_EQ(lchown((group + "/c.nfo").c_str(), kNobody, kNobody), 0);
  const std::string leak = group + "/leck.crid";
  ASSERT_EQ(symlink(secret.c_str(), leak.c_str()), 0);
  ASSERT_EQ(lchown(leak.c_str(), kNobody, kNobody), 0);
  expect_run(run_tool(kExport, {"--nfo", "--beside", c, leak}, kUtc), 3, "",
             "crid-export: " + group + "/c.nfo: Permission denied\n" + "crid-export: " + leak +
                 ": Permission denied\n");
  EXPECT_FALSE(file_exists(evil));
  struct stat st;
  ASSERT_EQ(lstat((group + "/c.nfo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(file_exists(group + "/leck.nfo"));
  EXPECT_EQ(names_in(only_root), std::vector<std::string>{"geheim"});
  ASSERT_EQ(unlink((group + "/c.nfo").c_str()), 0);
  expect_run(run_tool(kExport, {"--nfo", "--beside", c}, kUtc), 0, "");
  ASSERT_EQ(lstat((group + "/c.nfo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
  // The crid file is nobody's group's, as the document is (the folder's):
  // the group may read it.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // Root's own crid file of another group, hard-linked into the folder (as
  // anyone may where the kernel's protected_hardlinks is off): the
  // document keeps the crid file's bits but for the group's.
  const std::string secret_link = group + "/hart.crid";
  ASSERT_EQ(chmod(secret.c_str(), 0640), 0);
  ASSERT_EQ(link(secret.c_str(), secret_link.c_str()), 0);
  expect_run(run_tool(kExport, {"--nfo", "--beside", secret_link}, kUtc), 0, "");
  ASSERT_EQ(lstat((group + "/hart.nfo").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(kNobody));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A new document gets the crid file's read and write bits, within the
  // umask, never its execute bits.
  ASSERT_EQ(chmod(c.c_str(), 0775), 0);
  expect_run(run({"bash", "-c", "umask 027 && exec " + tool_words(kExport) +
                                    "--nfo --beside --force \"$1\"",
                  "bash", c}),
             0, "");
  ASSERT_EQ(lstat((group + "/c.nfo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A run's documents are made durable together: one flush of the file
// system and one of the folder for a batch, not one for each. A full disk
// at that flush, or a signal then, leaves no new file behind and every old
// document as it was.
TEST_F(NfoE2eTest, DocumentsAreMadeDurableInBatches) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  const std::string folder = dir_.file("aufnahmen");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  CridSpec recording = abendkrimi();
  for (int k = 0; k < 50; ++k) dir_.write("aufnahmen/" + std::to_string(k) + ".crid", crid_bytes(recording));
  const std::vector<std::string> args = {"--nfo", "--beside", "--force", folder};
  const auto counted = [&](const std::string& modes) {
    return run_tool(kExport, args, shimmed("UTC", modes));
  };
  expect_run(counted("count-flushes"), 0, "", "shim: 1 syncfs, 1 fsync\n");
  std::vector<std::string> old;
  for (int k = 0; k < 50; ++k) old.push_back(read_file(folder + "/" + std::to_string(k) + ".nfo"));
  std::vector<std::string> names;  // In byte order, as the folder's are taken.
  for (int k = 0; k < 50; ++k) names.push_back(std::to_string(k));
  std::sort(names.begin(), names.end());
  std::string full;
  for (const std::string& name : names) {
    full += "crid-export: " + folder + "/" + name + ".nfo: No space left on device\n";
  }
  expect_run(counted("syncfs-fails"), 3, "", full);
  EXPECT_EQ(counted("syncfs-signal").status, 128 + SIGTERM);
  for (int k = 0; k < 50; ++k) {
    EXPECT_EQ(read_file(folder + "/" + std::to_string(k) + ".nfo"), old[static_cast<std::size_t>(k)]);
  }
  EXPECT_EQ(names_in(folder).size(), 100u);  // No new file is left.
  // Another file put in a waiting file's place is not put in place: each
  // such document fails, and the old one stays.
  const RunResult swapped = counted("temps-swapped");
  EXPECT_EQ(swapped.status, 3);
  EXPECT_NE(swapped.err.find("0.nfo: replaced by another file while it was written; nothing put in place\n"),
            std::string::npos) << swapped.err;
  for (int k = 0; k < 50; ++k) {
    EXPECT_EQ(read_file(folder + "/" + std::to_string(k) + ".nfo"), old[static_cast<std::size_t>(k)]);
  }
}

// How many documents wait at once follows the limit of open files: each
// holds two descriptors, sixteen stay for the rest of the run, at least
// one waits and at most 200, each in a place of the signal guard. Under
// every limit each document is written whole, with no failure; the shim's
// count of flushes tells the batches: one syncfs and one fsync each.
TEST_F(NfoE2eTest, BatchesFollowTheOpenFilesLimit) {
  const std::string few = dir_.file("wenige"), many = dir_.file("viele");
  ASSERT_EQ(mkdir(few.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(many.c_str(), 0755), 0);
  const std::string bytes = crid_bytes(abendkrimi());
  for (int k = 0; k < 5; ++k) dir_.write("wenige/" + std::to_string(k) + ".crid", bytes);
  for (int k = 0; k < 401; ++k) dir_.write("viele/" + std::to_string(k) + ".crid", bytes);
  const std::string document = run_tool(kExport, {"--nfo", few + "/0.crid"}, kUtc).out;
  const bool counted = shim_runs("CRID_EXPORT");
  const Env env = counted ? shimmed("UTC", "count-flushes") : kUtc;
  struct Case {
    rlim_t limit;
    const std::string& folder;
    int documents, batches;
  };
  std::vector<Case> cases = {
      {12, few, 5, 5},      {16, few, 5, 5},      {17, few, 5, 5},
      {18, few, 5, 5},      {400, many, 401, 3},  // 192 a batch.
      {415, many, 401, 3},  // 199.
      {416, many, 401, 3},  // 200.
      {1024, many, 401, 3},
  };
  struct rlimit files;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max > 1024 && files.rlim_max != RLIM_INFINITY) {
    cases.push_back({files.rlim_max, many, 401, 3});
  }
  const auto remove_documents = [](const std::string& folder, int documents) {
    for (int k = 0; k < documents; ++k) unlink((folder + "/" + std::to_string(k) + ".nfo").c_str());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    if (c.limit > files.rlim_max) continue;  // No run may raise its hard limit.
    remove_documents(c.folder, c.documents);
    const std::string n = std::to_string(c.limit);
    const std::string flushes =
        counted ? "shim: " + std::to_string(c.batches) + " syncfs, " + std::to_string(c.batches) +
                      " fsync\n"
                : "";
    expect_run(run({"bash", "-c",
                    "ulimit -n " + n + " && exec " + tool_words(kExport) + "--nfo --beside \"$1\"",
                    "bash", c.folder},
                   options_in(env)),
               0, "", flushes);
    for (int k = 0; k < c.documents; ++k) {
      EXPECT_EQ(without_stamp(read_file(c.folder + "/" + std::to_string(k) + ".nfo")), document) << k;
    }
    EXPECT_EQ(names_in(c.folder).size(), 2u * static_cast<std::size_t>(c.documents));
  }
  // A signal at the flush, with more documents than the guard has places
  // but for the limit (600 would let 292 wait): every waiting file goes.
  if (!counted || files.rlim_max < 1024) return;
  for (const char* limit : {"1024", "600"}) {
    SCOPED_TRACE(limit);
    remove_documents(many, 401);
    EXPECT_EQ(run({"bash", "-c", std::string("ulimit -n ") + limit + " && exec " + tool_words(kExport) +
                                     "--nfo --beside \"$1\"",
                   "bash", many},
                  options_in(shimmed("UTC", "syncfs-signal")))
                  .status,
              128 + SIGTERM);
    EXPECT_EQ(names_in(many).size(), 401u);
  }
  // At the third batch's flush, after 400 documents made: the guard's
  // places of the first two were given back, so its file goes too.
  Env third = shimmed("UTC", "syncfs-signal");
  third.vars.push_back("CRID_SHIM_SIGNAL_AT=3");
  EXPECT_EQ(run({"bash", "-c", "ulimit -n 1024 && exec " + tool_words(kExport) + "--nfo --beside \"$1\"",
                 "bash", many},
                options_in(third))
                .status,
            128 + SIGTERM);
  EXPECT_EQ(names_in(many).size(), 801u);
}

// A document whose new file fails to close (as on a network share), or
// cannot take its mode (a file system that refuses fchmod), fails, the
// first of a batch as every other: nothing is put in place, the old
// document stays, no new file is left, and none keeps a descriptor:
// under a limit of 32, each of 40 fails for that reason alone.
TEST_F(NfoE2eTest, DocumentsThatFailKeepTheOldAndNoDescriptor) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  const std::string folder = dir_.file("netz");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  for (int k = 10; k < 50; ++k) {
    dir_.write("netz/" + std::to_string(k) + ".crid", crid_bytes(abendkrimi()));
    dir_.write("netz/" + std::to_string(k) + ".nfo", "alt\n");
  }
  for (const auto& [mode, error] : {std::pair{"close-fails", EIO}, std::pair{"fchmod-fails", EPERM},
                                    std::pair{"rename-fails", EIO}}) {
    SCOPED_TRACE(mode);
    std::string failed;
    for (int k = 10; k < 50; ++k) {
      failed += "crid-export: " + folder + "/" + std::to_string(k) + ".nfo: " + reason(error) + "\n";
    }
    expect_run(run({"bash", "-c",
                    "ulimit -n 32 && exec " + tool_words(kExport) +
                        "--nfo --beside --force --verbose \"$1\"",
                    "bash", folder},
                   options_in(shimmed("UTC", mode))),
               3, "", failed + "crid-export: 0 written, 0 up to date, 0 kept, 40 failed, 0 incomplete\n");
    for (int k = 10; k < 50; ++k) {
      EXPECT_EQ(read_file(folder + "/" + std::to_string(k) + ".nfo"), "alt\n") << k;
    }
    EXPECT_EQ(names_in(folder).size(), 80u);
  }
}

// A folder whose flush cannot be made fails its own documents only: those
// of the folders before and after it are written.
TEST_F(NfoE2eTest, AFolderThatCannotBeFlushedFailsItsOwnDocuments) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  std::vector<std::string> crids;
  for (const char* folder : {"b", "a", "c"}) {
    const std::string path = dir_.file(folder);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    crids.push_back(dir_.write(std::string(folder) + "/r.crid", crid_bytes(abendkrimi())));
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(crids.back().c_str(), kNobody, kNobody), 0);
  }
  // Written into and entered, but not to be opened for its flush.
  ASSERT_EQ(chmod(dir_.file("a").c_str(), 0333), 0);
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", crids[0], crids[1], crids[2]},
                      kUtc, unprivileged(dir_)),
             3, "",
             "crid-export: " + dir_.file("b/r.nfo") + ": written\n" + "crid-export: " +
                 dir_.file("a/r.nfo") + ": " + reason(EACCES) + "\n" + "crid-export: " +
                 dir_.file("c/r.nfo") + ": written\n" +
                 "crid-export: 2 written, 0 up to date, 0 kept, 1 failed, 0 incomplete\n");
  EXPECT_TRUE(file_exists(dir_.file("b/r.nfo")));
  EXPECT_TRUE(file_exists(dir_.file("c/r.nfo")));
}

// Over several batches each document is said in the order of its crid
// file, the one that fails in its place among them: a batch's messages
// are its own, said before a later file's failure.
TEST_F(NfoE2eTest, BatchesSayEachDocumentInItsPlace) {
  const std::string folder = dir_.file("viele");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string bytes = crid_bytes(abendkrimi());
  std::string expected;
  for (int k = 0; k < 450; ++k) {
    char name[8];
    std::snprintf(name, sizeof name, "%03d", k);
    dir_.write("viele/" + std::string(name) + ".crid", bytes);
    const std::string nfo = folder + "/" + name + ".nfo";
    if (k == 250) {
      ASSERT_EQ(mkdir(nfo.c_str(), 0755), 0);
      expected += "crid-export: " + nfo + ": not a regular file\n";
    } else {
      expected += "crid-export: " + nfo + ": written\n";
    }
  }
  expected += "crid-export: 449 written, 0 up to date, 0 kept, 1 failed, 0 incomplete\n";
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--force", "--verbose", folder}, kUtc), 3, "",
             expected);
}

// A folder's default access list does not open a document to those its
// crid file's bits keep out: the document has the bits alone.
TEST_F(NfoE2eTest, DefaultAccessListOpensNoDocument) {
  const std::string folder = dir_.file("liste");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // user::rwx, user:65534:rw-, group::r-x, mask::rwx, other::r-x, as
  // setfacl -d writes it.
  const char kSet[] = R"(
import os, struct, sys
entries = [(1, 7, 0xFFFFFFFF), (2, 6, 65534), (4, 5, 0xFFFFFFFF), (0x10, 7, 0xFFFFFFFF), (0x20, 5, 0xFFFFFFFF)]
blob = struct.pack('<I', 2) + b''.join(struct.pack('<HHI', *e) for e in entries)
try:
    os.setxattr(sys.argv[1], 'system.posix_acl_default', blob)
except OSError:
    print('no acl'); sys.exit(0)
)";
  const RunResult set = run({"python3", "-c", kSet, folder});
  if (set.out == "no acl\n") GTEST_SKIP() << "no access lists on this file system";
  ASSERT_EQ(set.status, 0) << set.err;
  const std::string crid = dir_.write("liste/geheim.crid", crid_bytes(abendkrimi()));
  ASSERT_EQ(chmod(crid.c_str(), 0600), 0);
  expect_run(run_tool(kExport, {"--nfo", "--beside", crid}, kUtc), 0, "");
  const std::string nfo = folder + "/geheim.nfo";
  const RunResult acl = run({"python3", "-c",
                             "import os, sys\ntry:\n    os.getxattr(sys.argv[1], 'system.posix_acl_access'); print('acl')\n"
                             "except OSError:\n    print('none')",
                             nfo});
  EXPECT_EQ(acl.out, "none\n");
  struct stat st;
  ASSERT_EQ(stat(nfo.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A document written from a damaged crid file is not forgotten: each later
// run that finds it up to date counts it as incomplete, with status 0.
TEST_F(NfoE2eTest, DamageIsCountedInEveryLaterRun) {
  const std::string cut = dir_.write("kurz.crid", crid_bytes(abendkrimi()).substr(0, 100));
  const std::string nfo = dir_.file("kurz.nfo");
  CridRecord record;
  const std::string why = record.read_crid_file(cut).message();
  let_times_settle();
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", cut}, kUtc), 4, "",
             "crid-export: " + nfo + ": written from an incomplete read\n" +
                 "crid-export: " + cut + ": incomplete: " + why + "\n" +
                 "crid-export: 1 written, 0 up to date, 0 kept, 0 failed, 1 incomplete\n");
  for (int later = 0; later < 2; ++later) {
    expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", cut}, kUtc), 0, "",
               "crid-export: " + nfo + ": up to date, from an incomplete read\n" +
                   "crid-export: 0 written, 1 up to date, 0 kept, 0 failed, 1 incomplete\n");
  }
}

// Another user swaps a crid file with a link to a root-only one, or a
// subfolder with a link to a root-only folder, again and again while root
// writes the documents: no document ever holds the root-only texts, and
// nothing is written into the root-only folder. The swapper stops by
// itself after a few seconds.
TEST_F(NfoE2eTest, SwapsDuringTheRunTurnNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  const char kSwapper[] = R"(
import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
a, b, end = sys.argv[1].encode(), sys.argv[2].encode(), time.time() + float(sys.argv[3])
os.setgid(65534); os.setuid(65534)
while time.time() < end:
    libc.renameat2(-100, a, -100, b, 2)  # RENAME_EXCHANGE
)";
  const std::string only_root = dir_.file("nur-root");
  ASSERT_EQ(mkdir(only_root.c_str(), 0700), 0);
  CridSpec secret = abendkrimi();
  secret.title = "Geheim";
  secret.epg_long_text = "Geheim";
  const std::string secret_path = dir_.write("nur-root/y.crid", crid_bytes(secret));
  dir_.write("nur-root/ep.crid", crid_bytes(secret));
  const std::string shared = dir_.file("tmp");
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string y = dir_.write("tmp/y.crid", crid_bytes(abendkrimi()));
  ASSERT_EQ(chown(y.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(symlink(secret_path.c_str(), (shared + "/y.link").c_str()), 0);
  ASSERT_EQ(lchown((shared + "/y.link").c_str(), kNobody, kNobody), 0);
  const std::string show = shared + "/show";
  ASSERT_EQ(mkdir(show.c_str(), 0755), 0);
  dir_.write("tmp/show/ep.crid", crid_bytes(abendkrimi()));
  ASSERT_EQ(run({"chown", "-R", "65534:65534", show}).status, 0);
  ASSERT_EQ(symlink(only_root.c_str(), (shared + "/show.link").c_str()), 0);
  ASSERT_EQ(lchown((shared + "/show.link").c_str(), kNobody, kNobody), 0);
  const std::string swapper = dir_.write("swap.py", kSwapper);
  struct Case {
    std::string swapped, with, crid, nfo;
  };
  for (const Case& c : {Case{y, shared + "/y.link", y, shared + "/y.nfo"},
                        Case{show, shared + "/show.link", show + "/ep.crid", show + "/ep.nfo"}}) {
    SCOPED_TRACE(c.swapped);
    RunOptions o;
    o.timeout_seconds = 25;
    const RunResult r = run(
        {"bash", "-c",
         "python3 \"$1\" \"$2\" \"$3\" 3 & for i in $(seq 60); do " + tool_words(kExport) +
             "--nfo --beside --force \"$4\" 2>/dev/null; grep -q Geheim \"$5\" 2>/dev/null && echo leak; "
             "done; wait",
         "bash", swapper, c.swapped, c.with, c.crid, c.nfo},
        o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(names_in(only_root), (std::vector<std::string>{"ep.crid", "y.crid"}));
  }
}

// In a folder that is sticky and writable by others, another user's link
// or file at an .nfo's place is refused, as the kernel refuses it to that
// user's neighbours; the caller's own link is replaced, its target kept.
// Another user's link as a crid file is not followed, in any mode.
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
  const std::string secret = dir_.write("geheim.crid", crid_bytes(abendkrimi()));
  const std::string leak = shared + "/leck.crid";
  ASSERT_EQ(symlink(secret.c_str(), leak.c_str()), 0);
  ASSERT_EQ(lchown(leak.c_str(), kNobody, kNobody), 0);
  // Its document's place is not even looked at.
  ASSERT_EQ(mkfifo((shared + "/leck.nfo").c_str(), 0644), 0);
  const std::string fifo = shared + "/d.crid";
  ASSERT_TRUE(TempDir::write_file(fifo, crid_bytes(abendkrimi())));
  ASSERT_EQ(mkfifo((shared + "/d.nfo").c_str(), 0644), 0);
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--force", a, b, c, leak, fifo}, kUtc), 3, "",
             "crid-export: " + shared + "/a.nfo: Permission denied\ncrid-export: " + shared +
                 "/b.nfo: Permission denied\ncrid-export: " + leak +
                 ": Permission denied\ncrid-export: " + shared +
                 "/d.nfo: not a regular file\n");
  // Nor one they put there while the crid file is read, after the look.
  if (shim_runs("CRID_EXPORT")) {
    const std::string late = dir_.write("tmp/spaet.crid", crid_bytes(abendkrimi()));
    expect_run(run_tool(kExport, {"--nfo", "--beside", late}, shimmed("UTC", "nfo-on-read")),
               3, "", "crid-export: " + shared + "/spaet.nfo: Permission denied\n");
    EXPECT_EQ(read_file(shared + "/spaet.nfo"), "fremd\n");
  }
  // Nor a document whose name goes on through a folder of theirs that is
  // a link: its middle parts keep the rule too.
  const std::string elsewhere = dir_.file("anderswo");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), (shared + "/unter").c_str()), 0);
  ASSERT_EQ(lchown((shared + "/unter").c_str(), kNobody, kNobody), 0);
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--name=%dunter/%f.nfo", c}, kUtc), 3, "",
             "crid-export: " + shared + "/unter/c.nfo: Permission denied\n");
  EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{});
  // Without --force too: another user's file there is not judged at all.
  expect_run(run_tool(kExport, {"--nfo", "--beside", b}, kUtc), 3, "",
             "crid-export: " + shared + "/b.nfo: Permission denied\n");
  EXPECT_EQ(read_file(target), "alt\n");
  EXPECT_EQ(read_file(shared + "/b.nfo"), "fremd\n");
  EXPECT_EQ(read_file(mine), "alt\n");
  EXPECT_EQ(without_stamp(read_file(shared + "/c.nfo")), run_tool(kExport, {"--nfo", c}, kUtc).out);
  struct stat place;
  ASSERT_EQ(lstat((shared + "/leck.nfo").c_str(), &place), 0);
  EXPECT_TRUE(S_ISFIFO(place.st_mode));
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{leak}, {"--json", leak}, {"--nfo", leak}}) {
    SCOPED_TRACE(mode[0]);
    const RunResult r = run_tool(kExport, mode, kUtc);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "crid-export: " + leak + ": Permission denied\n");
    EXPECT_EQ(r.out.find("Abendkrimi"), std::string::npos);
  }
  const RunResult r = run_tool(kReport, {leak}, kUtc);
  expect_run(r, 3, "", "crid-report: " + leak + ": Permission denied\n");
}

// Every text of the decoder's table, stored in a crid file as title, short
// and long text, is its UTF-8 in each kind of document; a blank or empty
// title is the file name's.
TEST_F(NfoE2eTest, TextsAsBroadcast) {
  for (const GuideText& t : guide_texts()) {
    SCOPED_TRACE(t.what);
    CridSpec c;
    c.title = c.epg_short_text = c.epg_long_text = t.stored;
    const std::string path = dir_.write("text.crid", crid_bytes(c));
    const RunResult r = run_tool(kExport, {"--nfo=episode", "--charset=" + t.charset, path}, kUtc);
    ASSERT_EQ(r.status, 0) << r.err;
    if (t.utf8.find_first_not_of(" \n") == std::string::npos) {
      expect_flat(t.what, r.out, "episodedetails\ntitle[]=" + hex("text") + "\n");
    } else {
      expect_flat(t.what, r.out, "episodedetails\ntitle[]=" + hex(t.utf8) + "\nshowtitle[]=" +
                                     hex(t.utf8) + "\nplot[]=" + hex(t.utf8) + "\n");
    }
  }
}

// XML 1.0 has no U+FFFE and U+FFFF: they leave the document wherever they
// stand, the very end of a text included, while U+FFFD beside them and a
// sequence cut one or two bytes short of them (the decoder's U+FFFD) stay.
TEST_F(NfoE2eTest, XmlLeavesOutTheNonCharacters) {
  const std::string fffd = "\xEF\xBF\xBD", fffe = "\xEF\xBF\xBE", ffff = "\xEF\xBF\xBF";
  struct Case {
    std::string stored, title;
  };
  for (const Case& c : {Case{"\x15" "a" + fffe, "a"}, Case{"\x15" "a" + ffff, "a"},
                        Case{"\x15" + fffe + ffff + "b", "b"}, Case{"\x15" "a" + fffe + "z", "az"},
                        Case{"\x15" "a" + fffd + fffe + fffd, "a" + fffd + fffd},
                        Case{"\x15" "a\xEF\xBF", "a" + fffd}, Case{"\x15" "a\xEF", "a" + fffd},
                        Case{"\x15" + fffe, "text"}}) {
    SCOPED_TRACE(hex(c.stored));
    CridSpec values;
    values.title = c.stored;
    const std::string path = dir_.write("text.crid", crid_bytes(values));
    const RunResult r = run_tool(kExport, {"--nfo", path}, kUtc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n  <title>" + c.title + "</title>\n"), std::string::npos) << r.out;
    const std::string file = dir_.write("check.nfo", r.out);
    expect_run(run({"xmllint", "--noout", file}), 0, "");
  }
}

// A recording cut at every offset, the documents beside each in one call:
// each holds what was read and leaves out every value from the field that
// did not fit on.
TEST_F(NfoE2eTest, CutAtEveryOffsetLeavesOutWhatWasNotRead) {
  CridSpec c = abendjournal();
  const std::string whole = crid_bytes(c);
  std::vector<std::string> args = {"--nfo", "--beside"};
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    args.push_back(dir_.write("kurz" + std::to_string(cut) + ".crid", whole.substr(0, cut)));
  }
  EXPECT_EQ(run_tool(kExport, args, kUtc).status, 4);
  std::vector<std::string> flatten = {"python3", "-c", kFlatten};
  std::string expected;
  for (std::size_t k = 2; k < args.size(); ++k) {
    flatten.push_back(args[k].substr(0, args[k].size() - 5) + ".nfo");
    expected += expected_flat(args[k], "movie", "ISO-8859-9", "UTC");
  }
  const RunResult flat = run(flatten);
  ASSERT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(flat.out, expected);
}

// A document that one file's -o wrote under the name --beside gives it is
// the tool's own there, of every kind: up to date in a later run beside.
// The recording is a series', whose film document holds a <sorttitle>.
TEST_F(NfoE2eTest, DocumentWrittenByOutputFileIsOwnedBeside) {
  const std::string path = dir_.write("abendjournal.crid", crid_bytes(abendjournal()));
  const std::string nfo = dir_.file("abendjournal.nfo");
  let_times_settle();
  for (const std::string kind : {"movie", "episode", "tvshow"}) {
    SCOPED_TRACE(kind);
    expect_run(run_tool(kExport, {"--nfo=" + kind, "-o", nfo, path}, kUtc), 0, "");
    EXPECT_EQ(read_file(nfo).find("<sorttitle>") != std::string::npos, kind == "movie");
    expect_run(run_tool(kExport, {"--nfo=" + kind, "--beside", "--verbose", path}, kUtc), 0, "",
               "crid-export: " + nfo + ": up to date\n" +
                   "crid-export: 0 written, 1 up to date, 0 kept, 0 failed, 0 incomplete\n");
  }
}

// A recording without a title has its file's name as the title: a C0
// control in that name is left out and a carriage return kept as a
// character reference, so that the document still parses, beside the
// crid file and on standard output alike.
TEST_F(NfoE2eTest, TitleFromANameWithControls) {
  CridSpec c = abendjournal();
  c.title = "";
  const std::string path = dir_.write("a\x01" "b\rc\x1F" "d.crid", crid_bytes(c));
  const RunResult out = run_tool(kExport, {"--nfo", path}, kUtc);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_NE(out.out.find("\n  <title>ab&#13;cd</title>\n"), std::string::npos) << out.out;
  expect_run(run_tool(kExport, {"--nfo", "--beside", path}, kUtc), 0, "");
  const std::string beside = dir_.file("a\x01" "b\rc\x1F" "d.nfo");
  const RunResult flat = run({"python3", "-c", kFlatten, beside});
  ASSERT_EQ(flat.status, 0) << flat.err;
  EXPECT_NE(flat.out.find("\ntitle[]=" + hex("ab\rcd") + "\n"), std::string::npos) << flat.out;
  const RunResult from_stdout = run({"python3", "-c", kFlatten}, stdin_from(out.out));
  ASSERT_EQ(from_stdout.status, 0) << from_stdout.err;
}
}  // namespace
