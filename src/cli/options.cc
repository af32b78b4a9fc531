// crid-export's options: what each sets, the usage error of one given
// wrong, and the rules of which go together.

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
#include "cli/options_text.h"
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

// The options' steps, each given the option's value (nullptr where there
// is none): kGoOn, or the status to end with. set: a flag's, it is set.
template <bool Request::*flag>
int set(const char*, Request& request) {
  request.*flag = true;
  return kGoOn;
}

// -o: the file to write, where "-" is standard output (and ./- a file).
int take_output(const char* value, Request& request) {
  if (*value == '\0') return usage_error("the OUTPUT_FILE is empty");
  request.output_path = std::strcmp(value, "-") == 0 ? "" : value;
  request.output_given = true;
  return kGoOn;
}

// --help and --version: their text on standard output, and done.
int show_help(const char*, Request&) { return answer(std::string(kUsage) + kHelp); }

int show_version(const char*, Request&) {
  return answer(std::string(kTool) + " " CRID_VERSION "\n");
}

// --charset: a table of texts by name.
int take_charset(const char* value, Request& request) {
  request.charset = find_charset(value);
  if (request.charset != nullptr) return kGoOn;
  return usage_error("unknown charset '" + std::string(value) + "'; known are " +
                     charset_names());
}

// --nfo[=KIND]: the mode, and a kind by name (movie where none is given).
int take_nfo(const char* value, Request& request) {
  request.nfo = true;
  request.kind_given = value != nullptr;
  const NfoKind* kind = value != nullptr ? find_kind(value) : nullptr;
  if (value != nullptr && kind == nullptr) {
    return usage_error("unknown kind '" + std::string(value) +
                       "'; known are movie, episode, tvshow");
  }
  request.kind = kind != nullptr ? *kind : NfoKind::kMovie;
  return kGoOn;
}

// --name: the template of a document's name, ending in .nfo; only
// documents, as any other name could be one of the recording's pieces.
int take_name(const char* value, Request& request) {
  request.name_template = value;
  for (const char* p = value; (p = std::strchr(p, '%')) != nullptr; p += 2) {
    if (p[1] == '\0' || std::strchr("dfp%", p[1]) == nullptr) {
      return usage_error("--name: '%" + std::string(p + 1, p[1] ? 1 : 0) +
                         "' is none of %d, %f, %p, %%");
    }
  }
  if (request.name_template.empty()) return usage_error("--name is empty");
  if (ends_with(request.name_template, ".nfo")) return kGoOn;
  return usage_error("--name: '" + request.name_template + "' does not end in .nfo");
}

// --csv[=exact]: the mode, and whether its text cells are as they are.
int take_csv(const char* value, Request& request) {
  request.csv = true;
  request.csv_exact = value != nullptr && std::strcmp(value, "exact") == 0;
  if (value == nullptr || request.csv_exact) return kGoOn;
  return usage_error("unknown CSV form '" + std::string(value) + "'; known is exact");
}

// --format: the template, which a file's name is not (--format a.crid).
int take_format(const char* value, Request& request) {
  request.has_format = true;
  std::string error;
  if (!request.format.parse(value, error)) return usage_error(error);
  if (*value == '\0' || std::strpbrk(value, "%\\") != nullptr || !names_something(value)) {
    return kGoOn;
  }
  return usage_error("--format: the TEMPLATE '" + std::string(value) +
                     "' is a file; give --format=TEMPLATE CRID_FILE...");
}

// --fields: the fields by name, each once; the last --fields counts.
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

// An option: its long name, its letter ('\0': none), its value as getopt
// has it (no_argument, required_argument, optional_argument), its step.
struct OptionRow {
  const char* name;
  char letter;
  int argument;
  int (*take)(const char* value, Request& request);
};

// Every option, once. An abbreviation that fits several lists them in this
// order; a slip is taken for the first of the nearest.
const OptionRow kOptions[] = {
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

// getopt's short options. '+': getopt stops at an operand (read_words
// takes it and goes on), so nothing reorders argv; ':': getopt says
// nothing, and marks a missing argument by ':'.
std::string short_options() {
  std::string letters = "+:";
  for (const OptionRow& row : kOptions) {
    if (row.letter == '\0') continue;
    letters += row.letter;
    if (row.argument != no_argument) letters += row.argument == required_argument ? ":" : "::";
  }
  return letters;
}

// getopt's long options, ended by the zero row it needs: each sets
// `chosen` to its place in kOptions, and getopt returns 0.
std::vector<option> long_options(int& chosen) {
  std::vector<option> options;
  for (const OptionRow& row : kOptions) {
    options.push_back({row.name, row.argument, &chosen, static_cast<int>(&row - kOptions)});
  }
  options.push_back({});
  return options;
}

// The option that getopt returned `c` for: its letter, or 0 for the long
// one it set `chosen` to.
const OptionRow& row_for(int c, int chosen) {
  const auto lettered = [c](const OptionRow& row) { return c != 0 && row.letter == c; };
  const OptionRow* row = std::find_if(std::begin(kOptions), std::end(kOptions), lettered);
  return row != std::end(kOptions) ? *row : kOptions[chosen];
}

// The options that `name` names, as getopt matches a long one: the one of
// that name, else all that it abbreviates.
std::vector<const OptionRow*> named_by(const std::string& name) {
  std::vector<const OptionRow*> named;
  for (const OptionRow& row : kOptions) {
    if (name == row.name) return {&row};
    if (std::strncmp(row.name, name.c_str(), name.size()) == 0) named.push_back(&row);
  }
  return named;
}

// The usage error of a long option that getopt does not know, `typed` up
// to any '=': the options that it abbreviates, else a slip of the fingers,
// the nearest option within two edits.
int unknown_long(const std::string& typed, const std::vector<const OptionRow*>& named) {
  std::string fitting;
  for (const OptionRow* row : named) {
    fitting += (fitting.empty() ? "'--" : " '--") + std::string(row->name) + "'";
  }
  if (!fitting.empty()) {
    return usage_error("option '" + typed + "' is ambiguous; possibilities: " + fitting);
  }
  const std::string name = typed.substr(2);
  const auto nearer = [&name](const OptionRow& a, const OptionRow& b) {
    return edits(name, a.name) < edits(name, b.name);
  };
  const OptionRow& nearest = *std::min_element(std::begin(kOptions), std::end(kOptions), nearer);
  if (edits(name, nearest.name) > 2) return usage_error("unknown option '" + typed + "'");
  return usage_error("unknown option '" + typed + "'; did you mean '--" + nearest.name + "'?");
}

// The usage error of the option that getopt turned down in `word`, at byte
// `byte` of a cluster of short ones; `missing`: for lack of its argument.
int misuse(const std::string& word, std::size_t byte, bool missing) {
  const bool long_one = word.compare(0, 2, "--") == 0;
  // As typed: a long one up to any '=', a short one by its byte.
  const std::string typed =
      long_one ? word.substr(0, word.find('=')) : "-" + word.substr(std::min(byte, word.size()), 1);
  if (missing) return usage_error("option '" + typed + "' needs an argument");
  if (!long_one) return usage_error("unknown option '" + typed + "'");
  const std::vector<const OptionRow*> named = named_by(typed.substr(2));
  // One that getopt knows, turned down: given a value, it takes none.
  if (named.size() == 1) return usage_error("option '" + typed + "' takes no argument");
  return unknown_long(typed, named);
}

// Fills `request` from argv, its options and its operands in the order
// given: kGoOn, or the status to end with.
int read_words(int argc, char** argv, Request& request) {
  int chosen = 0;
  const std::string letters = short_options();
  const std::vector<option> options = long_options(chosen);
  optind = 0;  // From the start, and '+' read afresh.
  // The word that getopt looks at (nothing reorders argv), and the byte of
  // it that a cluster of short options has reached.
  int word = 0;
  std::size_t byte = 0;
  for (;;) {
    byte = std::max(optind, 1) == word ? byte + 1 : 1;
    word = std::max(optind, 1);
    const int c = getopt_long(argc, argv, letters.c_str(), options.data(), nullptr);
    if (c == -1 && optind == word && word < argc) {  // Stopped at an operand.
      request.paths.push_back(argv[optind++]);
    } else if (c == -1) {  // Past "--", or at the end: the rest are operands.
      request.paths.insert(request.paths.end(), argv + optind, argv + argc);
      return kGoOn;
    } else if (c == '?' || c == ':') {
      return misuse(argv[word], byte, c == ':');
    } else if (const int status = row_for(c, chosen).take(optarg, request); status != kGoOn) {
      return status;
    }
  }
}

// The first of `request`'s fields that its format has not, or nullptr: CSV
// has one value a cell, and only a failed file's line has its error.
const Field* misfit(const Request& request) {
  for (const Field* field : request.fields) {
    if (field->kind == (request.csv ? FieldKind::kPieces : FieldKind::kError)) return field;
  }
  return nullptr;
}

// The rules of which options and CRID_FILEs go together, in the order they
// are checked: kGoOn, or the usage error of the first one broken.
int check(const Request& r) {
  const std::string first = r.paths.empty() ? "" : r.paths[0];
  // --nfo episode FILE, --csv exact FILE: a value given as a word of its
  // own is taken for a CRID_FILE; where no such file is there, it was meant
  // as the option's.
  const bool nfo_value = r.nfo && !r.kind_given && find_kind(first.c_str()) != nullptr;
  const bool csv_value = r.csv && !r.csv_exact && first == "exact";
  const Field* wrong = misfit(r);
  const struct {
    bool broken;
    std::string message;
  } rules[] = {
      {r.paths.empty(), "no CRID_FILE given"},
      {(nfo_value || csv_value) && !names_something(first),
       "no CRID_FILE '" + first + "'; did you mean --" + (nfo_value ? "nfo=" : "csv=") + first +
           "?"},
      {r.json && r.nfo, "--json or --nfo, not both"},
      {r.json + r.nfo + r.csv + r.has_format + r.list > 1,
       "one of --json, --nfo, --csv, --format and --list at a time"},
      {r.fields_given && !r.json && !r.csv, "--fields goes with --json or --csv"},
      {wrong != nullptr, std::string("--fields: '") + (wrong ? wrong->name : "") +
                             "' is no field of " + (r.csv ? "CSV" : "JSON")},
      {r.beside && std::find(r.paths.begin(), r.paths.end(), "-") != r.paths.end(),
       "--beside: standard input has no folder to write beside"},
      {r.beside && !r.nfo, "--beside goes with --nfo"},
      {r.beside && r.output_given, "--beside or -o, not both"},
      {!r.beside && !r.name_template.empty(), "--name goes with --beside"},
      {!r.beside && r.force, "--force goes with --beside"},
      {!r.beside && r.verbose, "--verbose goes with --beside"},
      {!r.many() && r.recursive,
       "--recursive goes with --json, --csv, --format, --list or --beside"},
      {!r.many() && r.paths.size() > 1,
       "one CRID_FILE only; '" + (r.paths.size() > 1 ? r.paths[1] : "") + "' is one more"},
  };
  for (const auto& rule : rules) {
    if (rule.broken) return usage_error(rule.message);
  }
  return kGoOn;
}

}  // namespace

int parse(int argc, char** argv, Request& request) {
  int status = read_words(argc, argv, request);
  if (status == kGoOn) status = check(request);
  if (status == kGoOn && request.name_template.empty()) request.name_template = "%d%f.nfo";
  return status;
}
