// crid-export over many recordings: --csv read back by Python's csv module,
// --fields by jq, --format and --list as a script and a person read them,
// and - as standard input. CRID_EXPORT and CRID_WRAPPER select another
// build to test.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "example_recordings.h"
#include "test_support.h"

namespace {

// `text` with each tab, line feed and carriage return a blank.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Reads CSV from stdin strictly (RFC 4180: CRLF line ends, no byte-order
// mark) and the JSON Lines of the same files from the file argv[1], and
// checks that every row holds the values of its object: numbers in
// decimal, texts as they are but for a leading ' before one that begins
// like a formula (unless argv[2] is "exact"), null as an empty cell,
// `incomplete` the text of the reader's warning; a row of a failed file
// only its filename and error. Prints the rows' count.
const char kCsvAgainstJson[] = R"(
import csv, io, json, sys
data = sys.stdin.buffer.read()
if data.startswith(b'\xef\xbb\xbf'): sys.exit('a byte-order mark')
text = data.decode('utf-8')
rows = list(csv.reader(io.StringIO(text, newline='')))
lines = [l for l in open(sys.argv[1], encoding='utf-8')]
exact = sys.argv[2:] == ['exact']
def text(v):
    if not exact and v[:1] in ('=', '+', '-', '@', '\t', '\r', '\0') and v: return "'" + v
    return v
def note(n):
    if n is None: return ''
    if 'count' in n:
        return 'the file announces %d recorded pieces but has room for at most %d (%d bytes after the count)' % (n['count'], n['room'] // 24, n['room'])
    return "%s at offset %d does not fit in the file's %d bytes" % (n['field'], n['offset'], n['size'])
header = rows[0]
keys = [k for k in json.loads(next(l for l in lines if '"error"' not in l)) if k not in ('pieces', 'incomplete')]
if [h for h in header if h in keys] != keys: sys.exit('columns %r, keys %r' % (header, keys))
if len(rows) - 1 != len(lines): sys.exit('%d rows, %d objects' % (len(rows) - 1, len(lines)))
for row, line in zip(rows[1:], lines):
    o = json.loads(line)
    if len(row) != len(header): sys.exit('a row of %d cells' % len(row))
    for name, cell in zip(header, row):
        if 'error' in o:
            want = text(o.get(name, '')) if name in ('filename', 'error') else ''
        elif name == 'recording_control_file':
            want = o['pieces'][0][name] if o['pieces'] else None
            want = '' if want is None else text(want)
        elif name == 'error':
            want = ''
        elif name == 'incomplete':
            want = note(o.get(name))
        else:
            v = o[name]
            want = '' if v is None else text(v) if isinstance(v, str) and name not in ('epg_start', 'epg_end') else str(v)
        if cell != want: sys.exit('%s: %r, not %r' % (name, cell, want))
print(len(rows) - 1)
)";

class ManyE2eTest : public ::testing::Test {
 protected:
  // A folder of recordings as a disk has them: 8-bit texts, line feeds,
  // commas and quotes in a title, a damaged file, a missing one.
  std::vector<std::string> recordings() {
    CridSpec quoted = abendkrimi();
    quoted.title = "Der \"Pate\", Teil 1";
    quoted.epg_long_text = "Zeile eins\x8Azeile zwei, mit Komma\r\nund CRLF";
    return {dir_.write("krimi.crid", crid_bytes(abendkrimi())),
            dir_.write("fest.crid", crid_bytes(sommerfest())),
            dir_.write("pate.crid", crid_bytes(quoted)),
            dir_.write("kurz.crid", crid_bytes(abendjournal()).substr(0, 56)),
            dir_.file("fehlt.crid")};
  }
  TempDir dir_;
};

// A folder that cannot be listed for want of a descriptor is said once,
// nothing of it is read, and the files after it are (an emulator and a
// sanitizer need descriptors of their own).
TEST_F(ManyE2eTest, AFolderWithoutADescriptorFreeIsSaidOnce) {
  if (std::getenv("CRID_EXPORT") != nullptr || CRID_SANITIZED) {
    GTEST_SKIP() << "an emulator's or a sanitizer's descriptors";
  }
  const std::string folder = dir_.file("ordner");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  dir_.write("ordner/a.crid", crid_bytes(abendkrimi()));
  // Its descriptors are let go: the file after it is read.
  const std::string after = dir_.write("danach.crid", crid_bytes(abendkrimi()));
  expect_run(run({"bash", "-c",
                  with_open_files(5) + "exec " + tool_words(kExport) + "--format='%{title}\\n' \"$1\" \"$2\"",
                  "bash", folder, after}),
             3, "Abendkrimi\n", "crid-export: " + folder + "/: Too many open files\n");
}

TEST_F(ManyE2eTest, CsvReadsBackAsTheJson) {
  std::vector<std::string> args = recordings();
  args.insert(args.begin(), "--csv");
  const RunResult csv = run_tool(kExport, args, kBerlin);
  EXPECT_EQ(csv.status, 2);
  args[0] = "--json";
  const RunResult json = run_tool(kExport, args, kBerlin);
  EXPECT_EQ(csv.err, json.err);
  const std::string lines = dir_.write("alle.json", json.out);
  const RunResult check = run({"python3", "-c", kCsvAgainstJson, lines}, stdin_from(csv.out));
  EXPECT_EQ(check.status, 0) << check.err << csv.out;
  EXPECT_EQ(check.out, "5\n");
  // RFC 4180's form: CRLF after every row, a field with a line feed, a
  // comma or a quote quoted, its quotes doubled.
  // Its columns by default, in the file's order, as a sheet's formulas
  // name them.
  EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
            "filename,version,id,recording_state,recording_state_label,epg_start_time,epg_start,"
            "epg_end_time,epg_end,user_access_data,recording_pre_offset,recording_post_offset,"
            "recording_type,recording_type_label,series_id,protected_flag,protection_label,"
            "title_length,title,number_of_recorded_pieces,recording_control_file,"
            "epg_short_text_length,epg_short_text,epg_long_text_length,epg_long_text,incomplete,"
            "error");
  EXPECT_NE(csv.out.find(",\"Der \"\"Pate\"\", Teil 1\","), std::string::npos);
  EXPECT_NE(csv.out.find("\"Zeile eins\nzeile zwei, mit Komma\nund CRLF\""), std::string::npos);
  EXPECT_NE(csv.out.find(",Live aus K\xC3\xB6ln,"), std::string::npos);
  EXPECT_NE(csv.out.find(",,No such file or directory\r\n"), std::string::npos);
  std::size_t rows = 0;
  for (std::size_t at = 0; (at = csv.out.find("\r\n", at)) != std::string::npos; at += 2) ++rows;
  EXPECT_EQ(rows, 6u);
  EXPECT_EQ(csv.out.substr(csv.out.size() - 2), "\r\n");
  // A file cut at every offset: each cell as the JSON has it, empty where
  // the JSON has null. A long first name, so that the count of pieces is
  // known before the first piece is read whole.
  CridSpec long_names = abendkrimi();
  long_names.pieces[0].control_file = std::string(60, 'p') + ".001";
  const std::string whole = crid_bytes(long_names);
  std::vector<std::string> cuts = {"--csv"};
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    cuts.push_back(dir_.write("kurz" + std::to_string(cut) + ".crid", whole.substr(0, cut)));
  }
  const RunResult cut_csv = run_tool(kExport, cuts, kBerlin);
  EXPECT_EQ(cut_csv.status, 4);
  cuts[0] = "--json";
  const std::string cut_lines = dir_.write("kurz.json", run_tool(kExport, cuts, kBerlin).out);
  const RunResult cut_check =
      run({"python3", "-c", kCsvAgainstJson, cut_lines}, stdin_from(cut_csv.out));
  EXPECT_EQ(cut_check.status, 0) << cut_check.err;
  EXPECT_EQ(cut_check.out, std::to_string(whole.size()) + "\n");
  // A cell of more than the 64 KiB handed on at a time, quotes on both
  // sides of that.
  CridSpec long_quoted = abendkrimi();
  long_quoted.epg_long_text = "sag \"hallo\" " + std::string(70000, 'a') + " \"und\" tsch\xfc\xdf";
  const std::string long_path = dir_.write("lang.crid", crid_bytes(long_quoted));
  const RunResult long_csv = run_tool(kExport, {"--csv", long_path}, kBerlin);
  const std::string long_lines =
      dir_.write("lang.json", run_tool(kExport, {"--json", long_path}, kBerlin).out);
  const RunResult long_check =
      run({"python3", "-c", kCsvAgainstJson, long_lines}, stdin_from(long_csv.out));
  EXPECT_EQ(long_check.status, 0) << long_check.err;
  EXPECT_EQ(long_check.out, "1\n");
}

// A text cell that begins like a formula (=, +, -, @, a tab, a carriage
// return) gets a leading ' and quotes, so that no spreadsheet runs it;
// number cells never change; --csv=exact writes every cell as it is.
TEST_F(ManyE2eTest, CsvTextCellsNeverBeginAFormula) {
  struct Case {
    std::string title, control_file, spreadsheet, exact;
  };
  for (const Case& c : {
           Case{"=SUM(1;2)", "a.001", "\"'=SUM(1;2)\",-1,a.001", "=SUM(1;2),-1,a.001"},
           Case{"=HYPERLINK(\"http://127.0.0.1/?x=\"&A1;\"Klick\")", "a.001",
                "\"'=HYPERLINK(\"\"http://127.0.0.1/?x=\"\"&A1;\"\"Klick\"\")\",-1,a.001",
                "\"=HYPERLINK(\"\"http://127.0.0.1/?x=\"\"&A1;\"\"Klick\"\")\",-1,a.001"},
           Case{"+1", "-1.001", "\"'+1\",-1,\"'-1.001\"", "+1,-1,-1.001"},
           Case{"-1+2", "@a", "\"'-1+2\",-1,\"'@a\"", "-1+2,-1,@a"},
           Case{"@SUM(1)", "\rb", "\"'@SUM(1)\",-1,\"'\rb\"", "@SUM(1),-1,\"\rb\""},
           // 0x15 selects UTF-8: a first byte 0x09 would select a table.
           Case{"\x15\tTab", "a.001", "\"'\tTab\",-1,a.001", "\tTab,-1,a.001"},
           Case{"a=b, L\xf6wenzahn", "a.001", "\"a=b, L\xC3\xB6wenzahn\",-1,a.001",
                "\"a=b, L\xC3\xB6wenzahn\",-1,a.001"},
           Case{"", "", ",-1,", ",-1,"},
           // Cells longer than the pieces they are handed on in.
           Case{"=" + std::string(70000, 'a'), "a.001", "\"'=" + std::string(70000, 'a') + "\",-1,a.001",
                "=" + std::string(70000, 'a') + ",-1,a.001"},
           Case{std::string(70000, 'a'), "a.001", std::string(70000, 'a') + ",-1,a.001",
                std::string(70000, 'a') + ",-1,a.001"},
       }) {
    SCOPED_TRACE(c.spreadsheet.substr(0, 80));
    CridSpec recording;
    recording.title = c.title;
    recording.pieces = {{c.control_file, 0, 0, 0}};
    const std::string path = dir_.write("formel.crid", crid_bytes(recording));
    const std::string fields = "--fields=title,recording_pre_offset,recording_control_file";
    const std::string header = "title,recording_pre_offset,recording_control_file\r\n";
    expect_run(run_tool(kExport, {"--csv", fields, path}, kBerlin), 0, header + c.spreadsheet + "\r\n");
    expect_run(run_tool(kExport, {"--csv=exact", fields, path}, kBerlin), 0, header + c.exact + "\r\n");
  }
  // An error cell too; the path stays, as it begins with its folder.
  const std::string missing = dir_.file("-fehlt.crid");
  expect_run(run_tool(kExport, {"--csv", "--fields=filename,error", missing}, kBerlin), 2,
             "filename,error\r\n" + missing + ",No such file or directory\r\n",
             "crid-export: " + missing + ": No such file or directory\n");
  const RunResult form = run_tool(kExport, {"--csv=excel", missing}, kBerlin);
  EXPECT_EQ(form.status, 1);
  const std::string said = "crid-export: unknown CSV form 'excel'; known is exact\n";
  EXPECT_EQ(form.err.compare(0, said.size(), said), 0) << form.err;
}

// Reads the flat ODF document argv[1] that LibreOffice made of the CSV and
// the JSON Lines of the same files (argv[2]): no cell is a formula, and
// each text cell of each row is the JSON's text, with a ' before one that
// begins like a formula.
const char kOdsAgainstJson[] = R"(
import json, sys
import xml.etree.ElementTree as ET
T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
X = '{urn:oasis:names:tc:opendocument:xmlns:text:1.0}'
def shown(p):
    out = p.text or ''
    for e in p:
        if e.tag == X + 's': out += ' ' * int(e.get(X + 'c', '1'))
        elif e.tag == X + 'tab': out += '\t'
        elif e.tag == X + 'line-break': out += '\n'
        else: out += shown(e)
        out += e.tail or ''
    return out
rows = []
for row in ET.parse(sys.argv[1]).iter(T + 'table-row'):
    cells = []
    for c in row.findall(T + 'table-cell'):
        if c.get(T + 'formula') is not None: sys.exit('a formula: ' + c.get(T + 'formula'))
        cells += ['\n'.join(shown(p) for p in c.findall(X + 'p'))] * int(c.get(T + 'number-columns-repeated', '1'))
    rows.append(cells)
header = rows[0]
objects = [json.loads(l) for l in open(sys.argv[2], encoding='utf-8')]
for row, o in zip(rows[1:], objects):
    for name in ('filename', 'title', 'epg_short_text', 'epg_long_text', 'recording_state_label'):
        want = o[name] or ''
        if want[:1] in ('=', '+', '-', '@', '\t', '\r'): want = "'" + want
        got = row[header.index(name)]
        if got != want: sys.exit('%s: %r, not %r' % (name, got, want))
print(len(objects))
)";

// LibreOffice Calc, told that the CSV is UTF-8, takes no cell for a
// formula and gets umlauts, quotes, commas and line feeds back exactly.
TEST_F(ManyE2eTest, LibreOfficeRunsNoFormulaOfTheCsv) {
  if (run({"sh", "-c", "command -v soffice"}).status != 0) {
    GTEST_SKIP() << "no LibreOffice (soffice): apt-get install libreoffice-calc-nogui";
  }
  std::vector<std::string> files = recordings();
  files.pop_back();  // LibreOffice reads no row of a failed file's
  files.pop_back();  // cells as JSON has them.
  for (const std::string& title :
       {std::string("=HYPERLINK(\"http://127.0.0.1/?x=\"&A1;\"Klick\")"),
        std::string("=SUM(1;2)"), std::string("+1+1"), std::string("-1+2"),
        std::string("@SUM(1)"), std::string("\x15\tL\xC3\xB6wenzahn, \"Teil\" 2")}) {
    CridSpec recording = sommerfest();
    recording.title = title;
    recording.epg_short_text = "=1+1";
    files.push_back(dir_.write("formel" + std::to_string(files.size()) + ".crid",
                               crid_bytes(recording)));
  }
  std::vector<std::string> args = files;
  args.insert(args.begin(), "--csv");
  const RunResult csv = run_tool(kExport, args, kBerlin);
  ASSERT_EQ(csv.status, 0) << csv.err;
  args[0] = "--json";
  const std::string lines = dir_.write("alle.json", run_tool(kExport, args, kBerlin).out);
  const std::string table = dir_.write("aufnahmen.csv", csv.out);
  RunOptions o;
  o.env = {"HOME=" + dir_.path(), "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  o.timeout_seconds = 100;
  const RunResult convert =
      run({"soffice", "-env:UserInstallation=file://" + dir_.file("profile"), "--headless",
           "--infilter=CSV:44,34,76,1", "--convert-to", "fods", "--outdir", dir_.file("out"),
           table},
          o);
  ASSERT_EQ(convert.status, 0) << convert.err;
  const RunResult check =
      run({"python3", "-c", kOdsAgainstJson, dir_.file("out/aufnahmen.fods"), lines});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, std::to_string(files.size()) + "\n");
}

// --fields chooses and orders the columns of CSV and the keys of JSON.
TEST_F(ManyE2eTest, FieldsChooseAndOrder) {
  const std::vector<std::string> files = recordings();
  const RunResult csv = run_tool(kExport, {"--csv", "--fields=title,epg_duration_minutes,epg_duration,"
                                     "recording_control_file,error", files[0], files[4]}, kBerlin);
  EXPECT_EQ(csv.status, 2);
  EXPECT_EQ(csv.out, "title,epg_duration_minutes,epg_duration,recording_control_file,error\r\n"
                     "Abendkrimi,90,5400,abendkrimi.001,\r\n"
                     ",,,,No such file or directory\r\n");
  // The last --fields holds.
  const RunResult again = run_tool(kExport, {"--csv", "--fields=title,id", "--fields=title", files[0]}, kBerlin);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "title\r\nAbendkrimi\r\n");
  const RunResult json = run_tool(kExport, {"--json", "--fields=id,title,pieces", files[0], files[3]}, kBerlin);
  EXPECT_EQ(json.status, 4);
  const RunResult jq = run({"jq", "-c", "[keys_unsorted, .title, (.pieces | length)]"},
                           stdin_from(json.out));
  EXPECT_EQ(jq.status, 0) << jq.err;
  EXPECT_EQ(jq.out, "[[\"id\",\"title\",\"pieces\"],\"Abendkrimi\",2]\n"
                    "[[\"id\",\"title\",\"pieces\"],null,0]\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c : {Case{{"--csv", "--fields=pieces"}, "--fields: 'pieces' is no field of CSV"},
                        Case{{"--json", "--fields=error"}, "--fields: 'error' is no field of JSON"},
                        Case{{"--csv", "--fields=titel"}, "--fields: unknown field 'titel'; known are "},
                        Case{{"--fields=title"}, "--fields goes with --json or --csv"},
                        Case{{"--csv", "--list"}, "one of --json, --nfo, --csv, --format and --list at a time"},
                        Case{{"--csv", "--format=%{id}"}, "one of --json, --nfo, --csv, --format and --list at a time"},
                        Case{{"--format=%{id}", "--list"}, "one of --json, --nfo, --csv, --format and --list at a time"},
                        Case{{"--nfo", "--list"}, "one of --json, --nfo, --csv, --format and --list at a time"},
                        Case{{"--json", "--csv"}, "one of --json, --nfo, --csv, --format and --list at a time"}}) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    args.push_back(files[0]);
    const RunResult r = run_tool(kExport, args, kBerlin);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.compare(0, 13 + c.message.size(), "crid-export: " + c.message), 0) << r.err;
  }
}

// --format fills a template for each recording, in the order given.
TEST_F(ManyE2eTest, FormatFillsTheTemplate) {
  const std::vector<std::string> files = recordings();
  const RunResult r =
      run_tool(kExport, {"--format=%{epg_start}\\t%{title}\\t%{epg_duration_minutes}%%\\\\\\n", files[0],
                   files[1], files[3], files[4]}, kBerlin);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "2006-01-01T19:00:00+01:00\tAbendkrimi\t90%\\\n"
                   "2008-07-02T22:15:00+02:00\tSommerfest am See\t105%\\\n"
                   "2008-01-02T21:15:00+01:00\t\t45%\\\n");
  EXPECT_EQ(r.err, "crid-export: " + files[3] + ": incomplete: title at offset 50 does not fit in "
                   "the file's 56 bytes\ncrid-export: " + files[4] + ": No such file or directory\n");
  const RunResult same = run_tool(kExport, {"--format=a\\qb\\", files[0]}, kBerlin);
  EXPECT_EQ(same.out, "a\\qb\\");
  // Plain words that name no file are a template too.
  expect_run(run_tool(kExport, {"--format=Titel", files[0]}, kBerlin), 0, "Titel");
  struct Case {
    std::string format, message;
  };
  for (const Case& c : {Case{"%{titel}", "--format: unknown field 'titel'; known are filename, "},
                        Case{"%{pieces}", "--format: 'pieces' is no value of one recording"},
                        Case{"%{title", "--format: '%{title' has no closing }"},
                        Case{"100%", "--format: '%' is neither %{FIELD} nor %%"},
                        Case{"%d", "--format: '%d' is neither %{FIELD} nor %%"}}) {
    SCOPED_TRACE(c.format);
    const RunResult e = run_tool(kExport, {"--format=" + c.format, files[0]}, kBerlin);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err.compare(0, 13 + c.message.size(), "crid-export: " + c.message), 0) << e.err;
  }
}

// A value's tabs, line feeds and carriage returns are blanks in a filled
// template and in the listing, so that the template's own \n and \t are
// the only ones and no text forges a row or a column.
TEST_F(ManyE2eTest, FormatKeepsOneRecordALine) {
  struct Case {
    std::string name, title, shown;
  };
  for (const Case& c : {
           Case{"plain.crid", "Titel", "Titel"},
           Case{"lf.crid", "Titel\x8A" "2099-01-01T00:00:00+01:00\tInjected row",
                "Titel 2099-01-01T00:00:00+01:00 Injected row"},
           Case{"tab.crid", "a\tb\nc", "a b c"},
           Case{"cr.crid", "a\rb\r\nc", "a b c"},
           Case{"name\tmit\nallem\r.crid", "", ""},
       }) {
    SCOPED_TRACE(c.name);
    CridSpec recording = abendkrimi();
    recording.title = c.title;
    recording.epg_short_text = "kurz\x8Atext";
    const std::string path = dir_.write(c.name, crid_bytes(recording));
    const RunResult r = run_tool(kExport, {"--format=%{epg_start}\\t%{title}\\t%{epg_short_text}\\t"
                                     "%{filename}\\n", path}, kBerlin);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2006-01-01T19:00:00+01:00\t" + c.shown + "\tkurz text\t" + one_line(path) +
                         "\n");
    const RunResult list = run_tool(kExport, {"--list", path}, kBerlin);
    const std::string title = c.shown.empty() ? one_line(c.name.substr(0, c.name.size() - 5))
                                              : c.shown;
    EXPECT_EQ(list.out, "2006-01-01 19:00  90  2  " + title + " \xE2\x80\x93 kurz text\n");
  }
}

// --list: sorted by start, then by path; the length right-aligned, ? where
// it is unknown; tabs and line feeds blanks; a file that fails has its line
// on stderr.
TEST_F(ManyE2eTest, ListSortsAndLinesUp) {
  std::vector<std::string> files = recordings();
  CridSpec twin = abendkrimi();
  twin.title = "Abendkrimi,\tWieder\nholung";
  twin.epg_short_text = "";
  twin.epg_end_time = twin.epg_start_time - 1;  // Damaged: no length.
  twin.pieces.clear();
  files.push_back(dir_.write("a-zwilling.crid", crid_bytes(twin)));
  CridSpec untitled = sommerfest();
  untitled.title = "  ";
  files.push_back(dir_.write("ohne-titel.crid", crid_bytes(untitled)));
  // Cut before its start: last, although its name comes first.
  files.push_back(dir_.write("0-frueh.crid", crid_bytes(abendkrimi()).substr(0, 12)));
  // Cut after its short text, which it shows.
  CridSpec cut = abendkrimi();
  const std::string cut_bytes = crid_bytes(cut);
  files.push_back(dir_.write(
      "schnitt.crid", cut_bytes.substr(0, cut_bytes.size() - cut.epg_long_text.size() - 2)));
  std::vector<std::string> args = {"--list"};
  args.insert(args.end(), files.begin(), files.end());
  const RunResult r = run_tool(kExport, args, kBerlin);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out,
            "2006-01-01 19:00    ?  0  Abendkrimi, Wieder holung\n"
            "2006-01-01 19:00   90  2  Abendkrimi \xE2\x80\x93 Kriminalfilm, Deutschland 2005\n"
            "2006-01-01 19:00   90  2  Der \"Pate\", Teil 1 \xE2\x80\x93 Kriminalfilm, Deutschland 2005\n"
            "2006-01-01 19:00   90  2  Abendkrimi \xE2\x80\x93 Kriminalfilm, Deutschland 2005\n"
            "2008-01-02 21:15   45  ?  kurz\n"
            "2008-07-02 22:15  105  1  Sommerfest am See \xE2\x80\x93 Live aus K\xC3\xB6ln\n"
            "2008-07-02 22:15  105  1  ohne-titel \xE2\x80\x93 Live aus K\xC3\xB6ln\n"
            "?                   ?  ?  0-frueh\n");
  EXPECT_EQ(r.err, "crid-export: " + files[3] + ": incomplete: title at offset 50 does not fit in "
                   "the file's 56 bytes\ncrid-export: " + files[4] + ": No such file or directory\n"
                   "crid-export: " + files[files.size() - 2] + ": incomplete: recording_state at "
                   "offset 12 does not fit in the file's 12 bytes\n"
                   "crid-export: " + files.back() + ": incomplete: epg_long_text_length at offset "
                   "174 does not fit in the file's 176 bytes\n");
  // A name alone, in the working folder, is all of it.
  const RunOptions berlin = options_in(kBerlin);
  const RunResult here = run({"bash", "-c", "cd \"$1\" && exec " +
                                                tool_words(kExport) +
                                                "--list ohne-titel.crid",
                              "bash", dir_.path()},
                             berlin);
  expect_run(here, 0, "2008-07-02 22:15  105  1  ohne-titel \xE2\x80\x93 Live aus K\xC3\xB6ln\n");
}

// A start of 0 or before is none in the listing, as in the .nfo: ?, and
// last.
TEST_F(ManyE2eTest, ListShowsNoStartOfZeroOrLess) {
  std::vector<std::string> args = {"--list"};
  for (const std::int32_t start : {0, -5, 1, INT32_MIN}) {
    CridSpec c = abendkrimi();
    c.epg_start_time = start;
    c.epg_end_time = start + 5400;
    c.title = "Start " + std::to_string(start);
    c.epg_short_text = "";
    args.push_back(dir_.write("s" + std::to_string(start) + ".crid", crid_bytes(c)));
  }
  const RunResult r = run_tool(kExport, args, kBerlin);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1970-01-01 01:00  90  2  Start 1\n"
                   "?                 90  2  Start -2147483648\n"
                   "?                 90  2  Start -5\n"
                   "?                 90  2  Start 0\n");
}

// - is standard input in every mode; a file named - is ./-.
TEST_F(ManyE2eTest, DashIsStandardInput) {
  const std::string krimi = crid_bytes(abendkrimi());
  const RunResult json = run_tool(kExport, {"--json", "-"}, kBerlin, stdin_from(krimi));
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out.compare(0, 17, "{\"filename\": \"-\","), 0) << json.out;
  EXPECT_NE(json.out.find("\"title\": \"Abendkrimi\""), std::string::npos);
  const RunResult format = run_tool(kExport, {"--format=%{title}\\n", "-"}, kBerlin, stdin_from(krimi));
  EXPECT_EQ(format.out, "Abendkrimi\n");
  const RunResult script = run_tool(kExport, {"-"}, kBerlin, stdin_from(krimi));
  EXPECT_EQ(script.status, 0);
  EXPECT_NE(script.out.find("crid_title=\"Abendkrimi\"\n"), std::string::npos);
  dir_.write("-", crid_bytes(sommerfest()));
  const RunResult file = run({"bash", "-c", "cd \"$1\" && exec " +
                                                tool_words(kExport) +
                                                "--format='%{title}' ./-",
                              "bash", dir_.path()});
  EXPECT_EQ(file.out, "Sommerfest am See");
  const RunResult beside = run_tool(kExport, {"--nfo", "--beside", "-"}, kBerlin, stdin_from(krimi));
  EXPECT_EQ(beside.status, 1);
}

// A folder whose listing fails midway, as a disk's read error makes it:
// the folder fails, named, and none of the entries read before the error
// is taken, so that no run passes for a whole one. The folder is on a
// small ext2 image of its own, mounted in a mount namespace of the test's
// own, its last block of entries cut off the image once mounted.
TEST_F(ManyE2eTest, FolderListingThatFailsMidwayTakesNone) {
  const std::string source = dir_.file("quelle"), image = dir_.file("platte.img"),
                    mnt = dir_.file("platte");
  ASSERT_EQ(run({"mkdir", "-p", source + "/ordner", mnt}).status, 0);
  const std::string bytes = crid_bytes(abendkrimi());
  for (int k = 0; k < 200; ++k) {
    dir_.write("quelle/ordner/aufnahme-mit-einem-langen-namen-" + std::to_string(1000 + k) + ".crid",
               bytes);
  }
  const RunResult made = run({"bash", "-c",
                              "PATH=$PATH:/usr/sbin:/sbin; truncate -s 4M \"$1\" && "
                              "mke2fs -q -t ext2 -O ^dir_index -b 1024 -d \"$2\" \"$1\" && "
                              "debugfs -R 'blocks /ordner' \"$1\" 2>/dev/null",
                              "bash", image, source},
                             options_in(kUtc));
  if (made.status != 0) GTEST_SKIP() << "no e2fsprogs: " << made.err;
  std::vector<long> blocks;
  for (std::size_t at = 0; at < made.out.size();) {
    const std::size_t end = made.out.find_first_of(" \n", at);
    if (end != at) blocks.push_back(std::strtol(made.out.c_str() + at, nullptr, 10));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  ASSERT_GE(blocks.size(), 3u) << made.out;
  const std::string folder = mnt + "/ordner";
  // A plain listing first, its count of names on the first line: where
  // the kernel fails the first read already, or reads past the cut, the
  // folder does not fail midway here.
  const RunResult r = run({"unshare", "-m", "--propagation", "private", "bash", "-c",
                           "mount -o loop,ro \"$1\" \"$2\" || exit 99; truncate -s $3 \"$1\" && "
                           "ls \"$2/ordner\" 2>/dev/null | wc -l && exec " +
                               tool_words(kExport) + "--list \"$2/ordner\"",
                           "bash", image, mnt, std::to_string(blocks.back() * 1024)},
                          options_in(kUtc));
  if (r.status == 99) GTEST_SKIP() << "no loop device or mount namespace: " << r.err;
  const std::string listed = r.out.substr(0, r.out.find('\n'));
  if (listed == "0" || listed == "200") GTEST_SKIP() << "the listing does not fail midway: " << listed;
  expect_run(r, 3, listed + "\n", "crid-export: " + folder + "/: " + reason(EIO) + "\n");
}

// A folder that may be listed but not searched: where the file system
// stores no entry types (the shim's unknown-types), the look at each
// entry fails, and the folder is still listed as where it stores them,
// each crid file failing on its own.
TEST_F(ManyE2eTest, FolderListedButNotSearchedFailsEachFile) {
  if (!shim_runs("CRID_EXPORT")) GTEST_SKIP() << "no shim for this build";
  const std::string folder = dir_.file("nur-lesen");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  dir_.write("nur-lesen/a.crid", crid_bytes(abendkrimi()));
  dir_.write("nur-lesen/b.crid", crid_bytes(sommerfest()));
  ASSERT_EQ(chmod(folder.c_str(), 0444), 0);
  // A copy of the shim that the user without privileges may load.
  const std::string shim = dir_.file("shim.so");
  ASSERT_EQ(run({"cp", CRID_IO_SHIM, shim}).status, 0);
  const std::string denied = "crid-export: " + folder + "/a.crid: " + reason(EACCES) + "\n" +
                             "crid-export: " + folder + "/b.crid: " + reason(EACCES) + "\n";
  const Env unknown_types{"UTC", {"LC_ALL=C", "LD_PRELOAD=" + shim, "CRID_SHIM=unknown-types"}};
  for (const Env& env : {kUtc, unknown_types}) {
    SCOPED_TRACE(env.vars.size() > 1 ? "no entry types" : "entry types");
    expect_run(run_tool(kExport, {"--format=%{title}\\n", folder}, env, unprivileged(dir_)), 3, "",
               denied);
  }
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
}

// A folder stands for its *.crid files, in byte order of their names
// (hidden ones and other names left out); --recursive goes into its
// subfolders, never through a link. An empty folder is no failure.
TEST_F(ManyE2eTest, FolderStandsForItsCridFiles) {
  const std::string folder = dir_.file("disk");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder + "/Serie").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder + "/leer").c_str(), 0755), 0);
  const std::string elsewhere = dir_.file("anderswo");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  CridSpec recording = abendkrimi();
  for (const std::string name : {"b.crid", "B.crid", "\xC3\xA4.crid", ".versteckt.crid",
                                 "a.crid.alt", "Serie/c.crid", "Serie/a.crid"}) {
    recording.title = name[0] == '\xC3' ? "ae" : name;  // The titles in ASCII.
    dir_.write("disk/" + name, crid_bytes(recording));
  }
  recording.title = "fremd";
  dir_.write("anderswo/x.crid", crid_bytes(recording));
  ASSERT_EQ(symlink(elsewhere.c_str(), (folder + "/link").c_str()), 0);
  ASSERT_EQ(symlink("b.crid", (folder + "/c.crid").c_str()), 0);
  // A link through a folder, with more names after it.
  ASSERT_EQ(symlink("Serie/c.crid", (folder + "/d.crid").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  for (const Case& c : {
           Case{{folder}, "B.crid\nb.crid\nb.crid\nSerie/c.crid\nae\n"},
           Case{{"-r", folder + "/"},
                "B.crid\nSerie/a.crid\nSerie/c.crid\nb.crid\nb.crid\nSerie/c.crid\nae\n"},
           Case{{"--recursive", folder + "/leer", folder + "/Serie"}, "Serie/a.crid\nSerie/c.crid\n"},
           Case{{folder + "/link"}, "fremd\n"},
           // A folder's own name after a file in it: walked as itself.
           Case{{folder + "/Serie/c.crid", folder + "/Serie/", folder + "/Serie/.."},
                "Serie/c.crid\nSerie/a.crid\nSerie/c.crid\nB.crid\nb.crid\nb.crid\nSerie/c.crid\nae\n"},
       }) {
    std::vector<std::string> args = {"--format=%{title}\\n"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expect_run(run_tool(kExport, args, kBerlin), 0, c.out);
    // A file system that does not store the entries' types gives the same.
    if (shim_runs("CRID_EXPORT")) {
      expect_run(run_tool(kExport, args, shimmed("Europe/Berlin", "unknown-types")), 0, c.out);
    }
  }
  // The paths are the folder's as given and the names in it.
  const RunResult json = run_tool(kExport, {"--json", "--fields=filename", "-r", folder}, kBerlin);
  EXPECT_EQ(json.out.substr(0, json.out.find('\n')), "{\"filename\": \"" + folder + "/B.crid\"}");
  EXPECT_NE(json.out.find("{\"filename\": \"" + folder + "/Serie/a.crid\"}\n"), std::string::npos);
  // An empty folder: nothing to do, and no failure, every night.
  expect_run(run_tool(kExport, {"--list", folder + "/leer"}, kBerlin), 0, "");
  expect_run(run_tool(kExport, {"--nfo", "--beside", "--verbose", folder + "/leer"}, kBerlin), 0, "",
             "crid-export: 0 written, 0 up to date, 0 kept, 0 failed, 0 incomplete\n");
  // A folder's names are another's to make: a FIFO among them is not read,
  // so no writer that holds it open can hold the run.
  const std::string fifo = dir_.file("mit-fifo");
  ASSERT_EQ(mkdir(fifo.c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((fifo + "/f.crid").c_str(), 0644), 0);
  expect_run(run_tool(kExport, {"--list", fifo}, kBerlin), 3, "",
             "crid-export: " + fifo + "/f.crid: not a regular file\n");
  // Folders nested deeper than 64 are not gone into, and said so.
  std::string deep = dir_.file("tief");
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  const std::string top = deep;
  for (int k = 0; k < 65; ++k) {
    deep += "/d";
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  expect_run(run_tool(kExport, {"--list", "-r", top}, kBerlin), 3, "",
             "crid-export: " + deep + ": folders nested too deep; not gone into\n");
  // The one-file modes take no folder, and --recursive goes with a folder's modes.
  expect_run(run_tool(kExport, {folder}, kBerlin), 3, "", "crid-export: " + folder + ": Is a directory\n");
  EXPECT_EQ(run_tool(kExport, {"-r", dir_.file("disk/b.crid")}, kBerlin).status, 1);
}

// Another user's FIFO named as a CRID_FILE (a shell's *.crid names it), in
// a folder that others may write to or in one of their own, is refused by
// every tool and mode, as a link of theirs is: their writer could hold the
// read for ever. Nor is one named as the output, whose open waits for a
// reader. The caller's own FIFO is still read.
TEST_F(ManyE2eTest, AnotherUsersFifoByNameHoldsNoRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  const std::string shared = dir_.file("tmp");
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string mine = dir_.write("tmp/a.crid", crid_bytes(abendkrimi()));
  const std::string line = run_tool(kExport, {"--list", mine}, kBerlin).out;
  ASSERT_NE(line, "");
  // Their own folder, and a shared one that is theirs.
  const std::string own_folder = shared + "/nobody", their_shared = shared + "/media";
  for (const auto& [folder, mode] : {std::pair{own_folder, 0755}, std::pair{their_shared, 01777}}) {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), mode), 0);
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  }
  for (const std::string& folder : {shared, own_folder, their_shared}) {
    SCOPED_TRACE(folder);
    const std::string theirs = folder + "/z.crid", out = folder + "/out.json";
    for (const std::string& fifo : {theirs, out}) {
      ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
      ASSERT_EQ(chown(fifo.c_str(), kNobody, kNobody), 0);
    }
    // Their writer holds the FIFO open and writes nothing; the tool is the
    // process that a timeout kills.
    const auto held = [&](const Tool& tool, const std::vector<std::string>& args) {
      std::vector<std::string> argv = {
          "bash", "-c", "exec 3<>\"$1\"; shift; exec " + tool_words(tool) + "\"$@\"", "bash",
          theirs};
      argv.insert(argv.end(), args.begin(), args.end());
      RunOptions o = options_in(kBerlin);
      o.timeout_seconds = 10;
      return run(argv, o);
    };
    struct Case {
      const Tool* tool;
      std::vector<std::string> args;
      std::string out;
      std::string denied;  // The path refused.
    };
    for (const Case& c : {Case{&kReport, {theirs}, "", theirs}, Case{&kExport, {theirs}, "", theirs},
                          Case{&kExport, {"--nfo", theirs}, "", theirs},
                          Case{&kExport, {"--list", mine, theirs}, line, theirs},
                          // No reader of theirs ever comes: the open would wait.
                          Case{&kExport, {"--json", "-o", out, mine}, "", out}}) {
      SCOPED_TRACE(std::string(c.tool->name) + " " + c.args[0]);
      expect_run(held(*c.tool, c.args), 3, c.out,
                 std::string(c.tool->name) + ": " + c.denied + ": Permission denied\n");
    }
  }
  // The caller's own, without a writer: an empty file.
  const std::string own = shared + "/eigen.crid";
  ASSERT_EQ(mkfifo(own.c_str(), 0644), 0);
  expect_run(run_tool(kExport, {"--list", own}, kBerlin), 4, "?                 ?  ?  eigen\n",
             "crid-export: " + own +
                 ": incomplete: version at offset 0 does not fit in the file's 0 bytes\n");
  // So is another caller's own, and a device of root's: the user's run
  // is no root's.
  const std::string their_own = own_folder + "/eigen.crid";
  ASSERT_EQ(mkfifo(their_own.c_str(), 0644), 0);
  ASSERT_EQ(chown(their_own.c_str(), kNobody, kNobody), 0);
  for (const std::string& special : {their_own, std::string("/dev/null")}) {
    SCOPED_TRACE(special);
    const std::string name = special.substr(special.rfind('/') + 1);
    expect_run(run_tool(kExport, {"--list", special}, kBerlin, unprivileged(dir_)), 4,
               "?                 ?  ?  " + name.substr(0, name.find('.')) + "\n",
               "crid-export: " + special +
                   ": incomplete: version at offset 0 does not fit in the file's 0 bytes\n");
  }
}

// The nightly run over a folder of many long names, hard links of one
// recording: every document written, however long the list of names.
TEST_F(ManyE2eTest, FolderOfManyLongNames) {
  const std::string folder = dir_.file("viele");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string first = dir_.write("viele/" + std::string(200, 'a') + "0.crid",
                                       crid_bytes(abendkrimi()));
  constexpr int kNames = 1000;
  for (int k = 1; k < kNames; ++k) {
    const std::string name = folder + "/" + std::string(200, 'a') + std::to_string(k) + ".crid";
    ASSERT_EQ(link(first.c_str(), name.c_str()), 0);
  }
  const RunResult r = run_tool(kExport, {"--nfo", "--beside", "--verbose", folder}, kBerlin);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.substr(r.err.rfind("crid-export: ")),
            "crid-export: 1000 written, 0 up to date, 0 kept, 0 failed, 0 incomplete\n");
  EXPECT_EQ(names_in(folder).size(), 2u * kNames);
}

// A title or short text of nothing but white space, no-break spaces
// included, is none in the listing as in the .nfo: the file's name stands
// for such a title, and such a short text is left out.
TEST_F(ManyE2eTest, ListAndNfoDropTheSameBlankTexts) {
  struct Case {
    std::string name, title, short_text;
    std::string listed;   // The listing's title column.
    std::string tagline;  // The .nfo's, empty where it has none.
  };
  const std::string dash = " \xE2\x80\x93 ";
  const Case cases[] = {
      {"a", "Titel", "\xA0\xA0", "Titel", ""},
      {"b", "Titel", " \xA0\t", "Titel", ""},
      {"c", "\xA0 \xA0", "kurz", "c" + dash + "kurz", "kurz"},
      {"d", "Titel", "\xA0x", "Titel" + dash + "\xC2\xA0x", "\xC2\xA0x"},
  };
  std::vector<std::string> args = {"--list"};
  std::string listing;
  for (const Case& c : cases) {
    CridSpec recording = abendkrimi();
    recording.title = c.title;
    recording.epg_short_text = c.short_text;
    const std::string path = dir_.write(c.name + ".crid", crid_bytes(recording));
    args.push_back(path);
    listing += "2006-01-01 19:00  90  2  " + c.listed + "\n";
    const RunResult nfo = run_tool(kExport, {"--nfo", path}, kBerlin);
    EXPECT_EQ(nfo.status, 0) << c.name;
    const std::string shown = c.title == "Titel" ? "Titel" : c.name;
    // The value of the document's element `name`, empty where it has none.
    const auto element = [&](const std::string& name) {
      const std::size_t at = nfo.out.find("  <" + name + ">");
      if (at == std::string::npos) return std::string();
      const std::size_t from = at + name.size() + 4;
      return nfo.out.substr(from, nfo.out.find("</", from) - from);
    };
    EXPECT_EQ(element("title"), c.title == "Titel" ? "Titel" : c.name) << nfo.out;
    EXPECT_EQ(element("tagline"), c.tagline) << nfo.out;
  }
  expect_run(run_tool(kExport, args, kBerlin), 0, listing);
}

// The derived fields and the first piece's control file as the read knew
// them: null (an empty CSV cell) where the read stopped before them, or
// where the length is under one minute (an end before the start too) or
// over a day; the JSON parses.
TEST_F(ManyE2eTest, DerivedFieldsAreNullWhereUnknown) {
  const auto spanning = [](std::int32_t start, std::int32_t end) {
    CridSpec c = abendkrimi();
    c.epg_start_time = start;
    c.epg_end_time = end;
    return crid_bytes(c);
  };
  CridSpec long_name = abendkrimi();
  long_name.pieces = {{std::string(40, 'n'), 0, 0, 0}};
  const std::string named = crid_bytes(long_name);
  const std::size_t name_at = 46 + 4 + long_name.title.size() + 4 + 4;
  CridSpec none = abendkrimi();
  none.pieces.clear();
  struct Case {
    const char* what;
    std::string bytes;
    std::string json;  // The values of the three fields.
  };
  const Case cases[] = {
      {"complete", crid_bytes(abendkrimi()), "\"abendkrimi.001\", 5400, 90"},
      {"no pieces", crid_bytes(none), "\"\", 5400, 90"},
      {"an end before the start", spanning(1000, 940), "\"abendkrimi.001\", -60, null"},
      {"an end at the start", spanning(1000, 1000), "\"abendkrimi.001\", 0, null"},
      {"29 seconds", spanning(1000, 1029), "\"abendkrimi.001\", 29, null"},
      {"30 seconds, one minute", spanning(1000, 1030), "\"abendkrimi.001\", 30, 1"},
      {"a day", spanning(1000, 87400), "\"abendkrimi.001\", 86400, 1440"},
      {"a second over a day", spanning(1000, 87401), "\"abendkrimi.001\", 86401, null"},
      {"cut inside the end time", crid_bytes(abendkrimi()).substr(0, 22), "null, null, null"},
      {"cut right after the end time", crid_bytes(abendkrimi()).substr(0, 24),
       "null, 5400, 90"},
      {"cut inside the first piece's name", named.substr(0, name_at + 26), "null, 5400, 90"},
      {"cut right after the first piece's name", named.substr(0, name_at + 40 + 2),
       "\"" + std::string(40, 'n') + "\", 5400, 90"},
  };
  std::vector<std::string> args = {
      "--json", "--fields=recording_control_file,epg_duration,epg_duration_minutes"};
  std::string expected;
  for (std::size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    args.push_back(dir_.write("f" + std::to_string(k) + ".crid", cases[k].bytes));
    const std::string values = cases[k].json;
    std::string line = "{\"recording_control_file\": ";
    std::size_t comma = values.find(", ");
    std::size_t second = values.find(", ", comma + 2);
    line += values.substr(0, comma) + ", \"epg_duration\": " +
            values.substr(comma + 2, second - comma - 2) + ", \"epg_duration_minutes\": " +
            values.substr(second + 2) + "}\n";
    expected += line;
  }
  const RunResult json = run_tool(kExport, args, kBerlin);
  EXPECT_EQ(json.status, 4);
  EXPECT_EQ(json.out, expected);
  const RunResult parsed =
      run({"python3", "-c",
           "import json, sys\nfor line in sys.stdin: json.loads(line)\n"},
          stdin_from(json.out));
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  // CSV has an empty cell for each null.
  args[0] = "--csv";
  std::string rows = "recording_control_file,epg_duration,epg_duration_minutes\r\n";
  for (const Case& c : cases) {
    std::string row = c.json;
    for (std::size_t at; (at = row.find("null")) != std::string::npos;) row.erase(at, 4);
    for (std::size_t at; (at = row.find(", ")) != std::string::npos;) row.replace(at, 2, ",");
    for (std::size_t at; (at = row.find('"')) != std::string::npos;) row.erase(at, 1);
    rows += row + "\r\n";
  }
  const RunResult csv = run_tool(kExport, args, kBerlin);
  EXPECT_EQ(csv.status, 4);
  EXPECT_EQ(csv.out, rows);
}

// What stands at a crid file's place in a folder, or at its document's
// place, and is no regular file (a folder, a FIFO, a socket) is not read
// or written but fails that file, in every mode, and is never counted as
// kept; the run goes on.
TEST_F(ManyE2eTest, NoRegularFileAtAPlaceFailsIt) {
  const std::string folder = dir_.file("platz");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  dir_.write("platz/a.crid", crid_bytes(abendkrimi()));
  ASSERT_EQ(mkdir((folder + "/d.crid").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((folder + "/f.crid").c_str(), 0644), 0);
  const int crid_socket = bind_socket(folder + "/s.crid");
  const int nfo_socket = bind_socket(folder + "/a.nfo");
  ASSERT_GE(crid_socket, 0);
  ASSERT_GE(nfo_socket, 0);
  dir_.write("platz/z.crid", crid_bytes(sommerfest()));
  const std::string p = folder + "/";
  const std::string failures = "crid-export: " + p + "d.crid: not a regular file\n" +
                               "crid-export: " + p + "f.crid: not a regular file\n" +
                               "crid-export: " + p + "s.crid: not a regular file\n";
  expect_run(run_tool(kExport, {"--json", "--fields=filename,title", folder}, kBerlin), 3,
             "{\"filename\": \"" + p + "a.crid\", \"title\": \"Abendkrimi\"}\n" +
                 "{\"filename\": \"" + p + "d.crid\", \"error\": \"not a regular file\"}\n" +
                 "{\"filename\": \"" + p + "f.crid\", \"error\": \"not a regular file\"}\n" +
                 "{\"filename\": \"" + p + "s.crid\", \"error\": \"not a regular file\"}\n" +
                 "{\"filename\": \"" + p + "z.crid\", \"title\": \"Sommerfest am See\"}\n",
             failures);
  expect_run(run_tool(kExport, {"--csv", "--fields=title,error", folder}, kBerlin), 3,
             "title,error\r\nAbendkrimi,\r\n,not a regular file\r\n,not a regular file\r\n"
             ",not a regular file\r\nSommerfest am See,\r\n",
             failures);
  const RunResult beside = run_tool(kExport, {"--nfo", "--beside", "--verbose", folder}, kBerlin);
  EXPECT_EQ(beside.status, 3);
  EXPECT_EQ(beside.out, "");
  for (const std::string& line :
       {p + "a.nfo: not a regular file\n", p + "d.crid: not a regular file\n",
        p + "f.crid: not a regular file\n", p + "s.crid: not a regular file\n",
        p + "z.nfo: written\n",
        std::string("1 written, 0 up to date, 0 kept, 4 failed, 0 incomplete\n")}) {
    EXPECT_NE(beside.err.find("crid-export: " + line), std::string::npos) << line << beside.err;
  }
  EXPECT_EQ(beside.err.find("kept\n"), std::string::npos) << beside.err;
  // Named as arguments, the same.
  expect_run(run_tool(kExport, {"--nfo", "--beside", p + "s.crid", p + "a.crid"}, kBerlin), 3, "",
             "crid-export: " + p + "s.crid: not a regular file\n" +
                 "crid-export: " + p + "a.nfo: not a regular file\n");
  close(crid_socket);
  close(nfo_socket);
}

}  // namespace
