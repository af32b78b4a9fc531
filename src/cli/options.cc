// crid-export's options, their usage and help, and the rules of which go
// together.

#include "cli/options.h"

#include <getopt.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/tool.h"
#include "present/charset.h"
#include "present/terminal.h"
#include "present/text_out.h"
#include "record/output_file.h"
#include "record/path_walk.h"

namespace {

// Whether anything stands under `path`, for a hint at what was meant: no
// more than a look, nothing is opened by it.
bool names_something(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

constexpr char kUsage[] =
    "usage: crid-export [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE\n"
    "       crid-export --json [--fields=LIST] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --csv[=exact] [--fields=LIST] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --format=TEMPLATE [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --list [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --nfo[=KIND] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE\n"
    "       crid-export --nfo[=KIND] --beside [--name=TEMPLATE] [--force] [--verbose]\n"
    "                   [--charset=NAME] [--] CRID_FILE...\n"
    "A CRID_FILE of the many-file modes may be a folder: its *.crid files.\n";
constexpr char kHelp[] =
    "Writes the recording of CRID_FILE as bash assignments of crid_ variables,\n"
    "or with --json each CRID_FILE as one JSON object on a line of its own,\n"
    "with --csv as a row of CSV, with --format as the template filled in, with\n"
    "--list as a line of a table for people, or with --nfo as the .nfo document\n"
    "that media centres read. A CRID_FILE - is standard input; with --json,\n"
    "--csv, --format, --list and --beside a folder stands for its *.crid files,\n"
    "in byte order of their names.\n"
    "  -o, --output=FILE  write to FILE, replacing it whole once all is written,\n"
    "                     instead of to standard output; - is standard output\n"
    "      --json         JSON Lines, UTF-8\n"
    "      --csv[=exact]  CSV (RFC 4180), UTF-8, a header row, a row a recording;\n"
    "                     a text cell that begins with =, +, -, @, a tab, a\n"
    "                     carriage return or a null gets a leading ' (no\n"
    "                     spreadsheet takes it for a formula, as OWASP asks);\n"
    "                     exact: every cell as it is, for programs\n"
    "      --format=TEMPLATE  for each recording TEMPLATE with %{FIELD} its value,\n"
    "                     \\n, \\t, \\\\ and %% as in printf; a value's tabs and\n"
    "                     line breaks are blanks, one recording a line\n"
    "      --list         one line a recording, sorted by start, for people\n"
    "      --fields=LIST  with --json or --csv: these fields, comma-separated\n"
    "      --nfo[=KIND]   an .nfo document: movie (the default), episode or tvshow\n"
    "      --beside       with --nfo: each CRID_FILE's document beside it\n"
    "      --name=TEMPLATE  its name, ending in .nfo: %d the folder, %f the name\n"
    "                     without .crid, %p the first piece's control file, %% a %;\n"
    "                     %d%f.nfo\n"
    "      --force        rewrite an .nfo that is up to date or not this tool's\n"
    "      --verbose      with --beside: a line for each file, then the counts\n"
    "  -r, --recursive    a folder's subfolders too, never through a link\n"
    "      --charset=NAME the table of texts without a selector: ISO-8859-9 (the\n"
    "                     default), any ISO-8859-N, ISO-6937, latin1, latin9;\n"
    "                     every mode takes it, and the script then has the\n"
    "                     title, short and long text decoded to UTF-8\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n"
    "Exit status: 0 written, 1 usage error, 2 a CRID_FILE not found, 3 failed,\n"
    "4 written from an incomplete read (a warning on standard error); with many\n"
    "CRID_FILEs the worst file's.\n";


// A message about the command line, then where to learn more.
int usage_error(const std::string& message) {
  write_all(STDERR_FILENO, std::string(kTool) + ": " + message_text(message) + "\n" +
                               "Try '" + kTool + " --help' for more information.\n");
  return kExitUsage;
}

// Writes `text` to standard output (--help, --version): done, or failed
// after saying why.
int answer(const std::string& text) {
  if (write_all(STDOUT_FILENO, text)) return kExitDone;
  complain_about(kTool, "standard output", std::strerror(errno));
  return kExitFailure;
}

// How many single-byte edits (insert, delete, replace) make `a` of `b`.
std::size_t edits(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A kind of --nfo, or nullptr.
const NfoKind* find_kind(const char* name) {
  static const NfoKind kMovie = NfoKind::kMovie, kEpisode = NfoKind::kEpisode,
                       kTvShow = NfoKind::kTvShow;
  if (::strcasecmp(name, "movie") == 0) return &kMovie;
  if (::strcasecmp(name, "episode") == 0) return &kEpisode;
  if (::strcasecmp(name, "tvshow") == 0) return &kTvShow;
  return nullptr;
}

// What a step of the parse returns to go on: no status to end with yet.
constexpr int kGoOn = -1;

// Each option's step, given its value (nullptr where it has none): kGoOn,
// or the status to end with.
template <bool Request::*flag>
int set(const char*, Request& request) {
  request.*flag = true;
  return kGoOn;
}

int take_output(const char* value, Request& request) {
  if (*value == '\0') return usage_error("the OUTPUT_FILE is empty");
  // "-" is standard output; a file of that name is ./-.
  request.output_path = std::strcmp(value, "-") == 0 ? "" : value;
  request.output_given = true;
  return kGoOn;
}

int show_help(const char*, Request&) { return answer(std::string(kUsage) + kHelp); }

int show_version(const char*, Request&) {
  return answer(std::string(kTool) + " " + CRID_VERSION + "\n");
}

int take_charset(const char* value, Request& request) {
  request.charset = find_charset(value);
  if (request.charset != nullptr) return kGoOn;
  return usage_error("unknown charset '" + std::string(value) + "'; known are " +
                     charset_names());
}

int take_nfo(const char* value, Request& request) {
  request.nfo = true;
  request.kind_given = value != nullptr;
  const NfoKind* kind = value != nullptr ? find_kind(value) : nullptr;
  if (value != nullptr && kind == nullptr) {
    return usage_error("unknown kind '" + std::string(value) + "'; known are movie, episode, tvshow");
  }
  request.kind = kind != nullptr ? *kind : NfoKind::kMovie;
  return kGoOn;
}

int take_name(const char* value, Request& request) {
  request.name_template = value;
  for (const char* p = value; (p = std::strchr(p, '%')) != nullptr; p += 2) {
    if (p[1] == '\0' || std::strchr("dfp%", p[1]) == nullptr) {
      return usage_error("--name: '%" + std::string(p + 1, p[1] ? 1 : 0) +
                         "' is none of %d, %f, %p, %%");
    }
  }
  if (request.name_template.empty()) return usage_error("--name is empty");
  // Only documents: a name that does not end in .nfo could name the
  // recording's own pieces.
  if (!ends_with(request.name_template, ".nfo")) {
    return usage_error("--name: '" + request.name_template + "' does not end in .nfo");
  }
  return kGoOn;
}

int take_csv(const char* value, Request& request) {
  request.csv = true;
  request.csv_exact = value != nullptr && std::strcmp(value, "exact") == 0;
  if (value == nullptr || request.csv_exact) return kGoOn;
  return usage_error("unknown CSV form '" + std::string(value) + "'; known is exact");
}

int take_format(const char* value, Request& request) {
  request.has_format = true;
  std::string error;
  if (!request.format.parse(value, error)) return usage_error(error);
  // --format a.crid took the file for the template.
  if (*value != '\0' && std::strpbrk(value, "%\\") == nullptr && names_something(value)) {
    return usage_error("--format: the TEMPLATE '" + std::string(value) +
                       "' is a file; give --format=TEMPLATE CRID_FILE...");
  }
  return kGoOn;
}

int take_fields(const char* value, Request& request) {
  request.fields_given = true;
  request.fields.clear();
  const std::string list = value;
  for (std::size_t at = 0, end = 0; end != std::string::npos; at = end + 1) {
    end = list.find(',', at);
    const std::string name = list.substr(at, end - at);
    const Field* field = find_field(name);
    if (field == nullptr) {
      return usage_error("--fields: unknown field '" + name + "'; known are " + field_names());
    }
    if (std::find(request.fields.begin(), request.fields.end(), field) != request.fields.end()) {
      return usage_error("--fields: '" + name + "' is named twice");
    }
    request.fields.push_back(field);
  }
  return kGoOn;
}

// An option: its long name, its letter ('\0' for none), whether it takes a
// value (getopt's no_argument, required_argument, optional_argument), and
// its step.
struct Spec {
  const char* name;
  char letter;
  int argument;
  int (*take)(const char* value, Request& request);
};

// Every option, once; an abbreviation that fits several lists them in
// this order, and a slip is taken for the first of the nearest.
const Spec kSpecs[] = {
    {"output", 'o', required_argument, take_output},
    {"help", 'h', no_argument, show_help},
    {"version", 'V', no_argument, show_version},
    {"json", '\0', no_argument, set<&Request::json>},
    {"charset", '\0', required_argument, take_charset},
    {"nfo", '\0', optional_argument, take_nfo},
    {"beside", '\0', no_argument, set<&Request::beside>},
    {"name", '\0', required_argument, take_name},
    {"force", '\0', no_argument, set<&Request::force>},
    {"verbose", '\0', no_argument, set<&Request::verbose>},
    {"csv", '\0', optional_argument, take_csv},
    {"format", '\0', required_argument, take_format},
    {"list", '\0', no_argument, set<&Request::list>},
    {"fields", '\0', required_argument, take_fields},
    {"recursive", 'r', no_argument, set<&Request::recursive>},
};

// getopt's short options: '+' stops at the first operand, which parse
// takes before it goes on (so no getopt reorders argv), and ':' keeps
// getopt silent, marking a missing argument by ':'.
std::string short_options() {
  std::string letters = "+:";
  for (const Spec& spec : kSpecs) {
    if (spec.letter != '\0') letters += std::string(1, spec.letter) + (spec.argument ? ":" : "");
  }
  return letters;
}

// getopt's long options, ended by the zero row it needs: each returns 0 and
// sets `chosen` to its place in kSpecs.
std::vector<option> long_options(int& chosen) {
  std::vector<option> options;
  for (const Spec& spec : kSpecs) {
    options.push_back({spec.name, spec.argument, &chosen, static_cast<int>(&spec - kSpecs)});
  }
  options.push_back({});
  return options;
}

// The options whose long name `name` is, or else abbreviates.
std::vector<const Spec*> named_by(const std::string& name) {
  std::vector<const Spec*> named;
  for (const Spec& spec : kSpecs) {
    if (name == spec.name) return {&spec};
    if (std::strncmp(spec.name, name.c_str(), name.size()) == 0) named.push_back(&spec);
  }
  return named;
}

// The usage error of an unknown long option, as typed up to any '=': the
// options it abbreviates, else the nearest within two edits.
int unknown_long(const std::string& typed, const std::vector<const Spec*>& named) {
  std::string fitting;
  for (const Spec* spec : named) fitting += (fitting.empty() ? "'--" : " '--") + std::string(spec->name) + "'";
  // getopt takes an abbreviation that fits one: what fits here fits several.
  if (!fitting.empty()) {
    return usage_error("option '" + typed + "' is ambiguous; possibilities: " + fitting);
  }
  const Spec* nearest = nullptr;
  std::size_t fewest = 3;
  for (const Spec& spec : kSpecs) {
    const std::size_t n = edits(typed.substr(2), spec.name);
    if (n < fewest) {
      fewest = n;
      nearest = &spec;
    }
  }
  if (nearest == nullptr) return usage_error("unknown option '" + typed + "'");
  return usage_error("unknown option '" + typed + "'; did you mean '--" + nearest->name + "'?");
}

// The usage error of the option that getopt turned down in `word`, at byte
// `at` of a cluster of short ones; `missing`: for lack of its argument.
int misuse(const std::string& word, std::size_t at, bool missing) {
  if (word.compare(0, 2, "--") != 0) {
    const std::string typed = "-" + word.substr(std::min(at, word.size()), 1);
    return usage_error(missing ? "option '" + typed + "' needs an argument"
                               : "unknown option '" + typed + "'");
  }
  const std::string typed = word.substr(0, word.find('='));
  if (missing) return usage_error("option '" + typed + "' needs an argument");
  const std::vector<const Spec*> named = named_by(typed.substr(2));
  // getopt knew it, so it was given a value it takes none of.
  if (named.size() == 1) return usage_error("option '" + typed + "' takes no argument");
  return unknown_long(typed, named);
}

// Fills `request` from the options of argv and its operands, in the order
// given: kGoOn, or the status to end with.
int read_words(int argc, char** argv, Request& request) {
  int chosen = 0;
  const std::string letters = short_options();
  const std::vector<option> options = long_options(chosen);
  optind = 0;  // From the start, with '+' read afresh.
  int last = 0;  // The word of the step before, and how far into it.
  std::size_t at = 0;
  for (;;) {
    // The word getopt looks at: nothing reorders argv.
    const int word = std::max(optind, 1);
    at = word == last ? at + 1 : 1;
    last = word;
    const int c = getopt_long(argc, argv, letters.c_str(), options.data(), nullptr);
    // Without a step at an operand: a CRID_FILE, and on. A step over "--"
    // or the end: the rest are CRID_FILEs.
    if (c == -1 && optind == word && word < argc) {
      request.paths.push_back(argv[word]);
      optind = word + 1;
      continue;
    }
    if (c == -1) break;
    if (c == '?' || c == ':') return misuse(argv[word], at, c == ':');
    const Spec* spec = &kSpecs[chosen];
    if (c != 0) spec = std::find_if(std::begin(kSpecs), std::end(kSpecs), [&](const Spec& s) { return s.letter == c; });
    const int status = spec->take(optarg, request);
    if (status != kGoOn) return status;
  }
  request.paths.insert(request.paths.end(), argv + std::max(optind, 1), argv + argc);
  return kGoOn;
}

// --nfo episode FILE, --csv exact FILE: a value given as a word of its own
// is taken for a CRID_FILE; where no such file is there, it was meant as
// the option's.
int check_operands(const Request& request) {
  if (request.paths.empty()) return usage_error("no CRID_FILE given");
  const std::string& first = request.paths[0];
  const bool nfo_value = request.nfo && !request.kind_given && find_kind(first.c_str()) != nullptr;
  const bool csv_value = request.csv && !request.csv_exact && first == "exact";
  if ((nfo_value || csv_value) && !names_something(first)) {
    return usage_error("no CRID_FILE '" + first + "'; did you mean --" +
                       (nfo_value ? "nfo" : "csv") + "=" + first + "?");
  }
  return kGoOn;
}

// One mode at a time, and --fields with one whose fields they are.
int check_modes(const Request& request) {
  if (request.json && request.nfo) return usage_error("--json or --nfo, not both");
  if (request.json + request.nfo + request.csv + request.has_format + request.list > 1) {
    return usage_error("one of --json, --nfo, --csv, --format and --list at a time");
  }
  if (request.fields_given && !request.json && !request.csv) {
    return usage_error("--fields goes with --json or --csv");
  }
  for (const Field* field : request.fields) {
    // CSV has one value a cell; only a failed file's line has its error.
    const bool fits = request.csv ? field->kind != FieldKind::kPieces
                                  : field->kind != FieldKind::kError;
    if (!fits) {
      return usage_error(std::string("--fields: '") + field->name + "' is no field of " +
                         (request.csv ? "CSV" : "JSON"));
    }
  }
  return kGoOn;
}

// --beside and the options that go with it, and how many CRID_FILEs a mode
// takes.
int check_beside(const Request& request) {
  if (request.beside) {
    for (const std::string& path : request.paths) {
      if (path == "-") return usage_error("--beside: standard input has no folder to write beside");
    }
  }
  if (request.beside && !request.nfo) return usage_error("--beside goes with --nfo");
  if (request.beside && request.output_given) return usage_error("--beside or -o, not both");
  if (!request.beside && !request.name_template.empty()) {
    return usage_error("--name goes with --beside");
  }
  if (!request.beside && request.force) return usage_error("--force goes with --beside");
  if (!request.beside && request.verbose) return usage_error("--verbose goes with --beside");
  if (!request.many() && request.recursive) {
    return usage_error("--recursive goes with --json, --csv, --format, --list or --beside");
  }
  if (!request.many() && request.paths.size() > 1) {
    return usage_error("one CRID_FILE only; '" + request.paths[1] + "' is one more");
  }
  return kGoOn;
}

}  // namespace

int parse(int argc, char** argv, Request& request) {
  int status = read_words(argc, argv, request);
  for (int (*check)(const Request&) : {check_operands, check_modes, check_beside}) {
    if (status == kGoOn) status = check(request);
  }
  if (status == kGoOn && request.name_template.empty()) request.name_template = "%d%f.nfo";
  return status;
}
