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

// Long options without a letter of their own.
enum : int {
  kJsonOption = 256,
  kCharsetOption,
  kNfoOption,
  kBesideOption,
  kNameOption,
  kForceOption,
  kVerboseOption,
  kCsvOption,
  kFormatOption,
  kListOption,
  kFieldsOption,
};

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

}  // namespace

int parse(int argc, char** argv, Request& request) {
  static const option kOptions[] = {
      {"output", required_argument, nullptr, 'o'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"json", no_argument, nullptr, kJsonOption},
      {"charset", required_argument, nullptr, kCharsetOption},
      {"nfo", optional_argument, nullptr, kNfoOption},
      {"beside", no_argument, nullptr, kBesideOption},
      {"name", required_argument, nullptr, kNameOption},
      {"force", no_argument, nullptr, kForceOption},
      {"verbose", no_argument, nullptr, kVerboseOption},
      {"csv", optional_argument, nullptr, kCsvOption},
      {"format", required_argument, nullptr, kFormatOption},
      {"list", no_argument, nullptr, kListOption},
      {"fields", required_argument, nullptr, kFieldsOption},
      {"recursive", no_argument, nullptr, 'r'},
      {nullptr, 0, nullptr, 0},
  };
  // The short options, each a letter; -o takes an argument.
  static const char kShort[] = "ohVr";
  // The first ':' keeps getopt silent (and ':' for a missing argument):
  // every message is ours.
  optind = 1;
  // The option arguments taken so far, by where they are in argv.
  std::vector<const char*> arguments;
  bool nfo_kind_given = false;  // --nfo=KIND, not --nfo alone.
  for (int c; (c = getopt_long(argc, argv, ":o:hVr", kOptions, nullptr)) != -1;) {
    if (c != '?' && c != ':' && optarg != nullptr) arguments.push_back(optarg);
    // An option of ours, by its value: at fault only in its long form
    // (given a value it takes none of, or no value it needs).
    const bool ours = (optopt >= kJsonOption && optopt <= kFieldsOption) ||
                      (optopt > 0 && optopt < 256 && std::strchr(kShort, optopt) != nullptr);
    // The option at fault, as typed: a long one up to any '=', one of our
    // short ones by its letter, an unknown short one by its byte: the one
    // after the '-' of the first word that begins with a byte of no option
    // of ours and is no option's argument. getopt stops at the first
    // unknown option, and one in a cluster after known ones is not reached
    // (-h and -V end the run, -o takes the rest). optopt cannot tell that
    // byte: it holds it as a char, which may be signed, or, from a getopt
    // that reads multibyte characters, as a character that is no byte
    // (U+FFFD for one past 0x7F).
    auto option = [&] {
      // Some getopts move optind past argc when an argument is missing; it
      // is never below 1.
      const char* raw = optind - 1 < argc ? argv[optind - 1] : nullptr;
      const std::string word = raw != nullptr ? raw : "";
      if ((ours || optopt == 0) && word.compare(0, 2, "--") == 0) {
        return word.substr(0, word.find('='));
      }
      if (ours && optopt < 256) return std::string("-") + static_cast<char>(optopt);
      for (int i = 1; i < argc; ++i) {
        const bool argument =
            std::find(arguments.begin(), arguments.end(), argv[i]) != arguments.end();
        if (!argument && std::strcmp(argv[i], "--") == 0) break;  // The options end.
        if (!argument && argv[i][0] == '-' && argv[i][1] != '\0' && argv[i][1] != '-' &&
            std::strchr(kShort, argv[i][1]) == nullptr) {
          return std::string(argv[i], 2);
        }
      }
      return std::string("-?");
    };
    switch (c) {
      case 'o':
        if (*optarg == '\0') return usage_error("the OUTPUT_FILE is empty");
        // "-" is standard output; a file of that name is ./-.
        request.output_path = std::strcmp(optarg, "-") == 0 ? "" : optarg;
        request.output_given = true;
        break;
      case 'h':
        return answer(std::string(kUsage) + kHelp);
      case 'V':
        return answer(std::string(kTool) + " " + CRID_VERSION + "\n");
      case kJsonOption:
        request.json = true;
        break;
      case kCharsetOption:
        request.charset = find_charset(optarg);
        if (request.charset == nullptr) {
          return usage_error("unknown charset '" + std::string(optarg) + "'; known are " +
                             charset_names());
        }
        break;
      case kNfoOption:
        request.nfo = true;
        nfo_kind_given = optarg != nullptr;
        if (optarg == nullptr) {
          request.kind = NfoKind::kMovie;
        } else if (const NfoKind* kind = find_kind(optarg)) {
          request.kind = *kind;
        } else {
          return usage_error("unknown kind '" + std::string(optarg) +
                             "'; known are movie, episode, tvshow");
        }
        break;
      case kBesideOption:
        request.beside = true;
        break;
      case kNameOption:
        request.name_template = optarg;
        for (const char* p = optarg; (p = std::strchr(p, '%')) != nullptr; p += 2) {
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
        break;
      case kForceOption:
        request.force = true;
        break;
      case kCsvOption:
        request.csv = true;
        request.csv_exact = optarg != nullptr && std::strcmp(optarg, "exact") == 0;
        if (optarg != nullptr && !request.csv_exact) {
          return usage_error("unknown CSV form '" + std::string(optarg) + "'; known is exact");
        }
        break;
      case kListOption:
        request.list = true;
        break;
      case kFormatOption: {
        request.has_format = true;
        std::string error;
        if (!request.format.parse(optarg, error)) return usage_error(error);
        // --format a.crid took the file for the template.
        if (*optarg != '\0' && std::strpbrk(optarg, "%\\") == nullptr && names_something(optarg)) {
          return usage_error("--format: the TEMPLATE '" + std::string(optarg) +
                             "' is a file; give --format=TEMPLATE CRID_FILE...");
        }
        break;
      }
      case kFieldsOption:
        request.fields_given = true;
        request.fields.clear();
        for (std::size_t at = 0, end;; at = end + 1) {
          end = std::min(std::strlen(optarg), std::string(optarg).find(',', at));
          const std::string name = std::string(optarg).substr(at, end - at);
          const Field* field = find_field(name);
          if (field == nullptr) {
            return usage_error("--fields: unknown field '" + name + "'; known are " +
                               field_names());
          }
          if (std::find(request.fields.begin(), request.fields.end(), field) !=
              request.fields.end()) {
            return usage_error("--fields: '" + name + "' is named twice");
          }
          request.fields.push_back(field);
          if (end == std::strlen(optarg)) break;
        }
        break;
      case kVerboseOption:
        request.verbose = true;
        break;
      case 'r':
        request.recursive = true;
        break;
      case ':':
        return usage_error("option '" + option() + "' needs an argument");
      default: {
        if (ours) {
          return usage_error("option '" + option() + "' takes no argument");
        }
        // A long option's abbreviation that fits several: each of them.
        const std::string typed = option();
        std::string fitting;
        int fits = 0;
        for (const struct option* o = kOptions; typed.compare(0, 2, "--") == 0 && o->name; ++o) {
          if (std::strncmp(o->name, typed.c_str() + 2, typed.size() - 2) == 0) {
            fitting += std::string(fits++ ? " " : "") + "'--" + o->name + "'";
          }
        }
        // getopt takes an abbreviation that fits one: what fits here fits
        // several.
        if (!fitting.empty()) {
          return usage_error("option '" + typed + "' is ambiguous; possibilities: " + fitting);
        }
        // A slip of the fingers: the nearest option, within two edits.
        const struct option* nearest = nullptr;
        std::size_t fewest = 3;
        for (const struct option* o = kOptions; typed.compare(0, 2, "--") == 0 && o->name; ++o) {
          const std::size_t n = edits(typed.substr(2), o->name);
          if (n < fewest) {
            fewest = n;
            nearest = o;
          }
        }
        if (nearest != nullptr) {
          return usage_error("unknown option '" + typed + "'; did you mean '--" + nearest->name +
                             "'?");
        }
        return usage_error("unknown option '" + typed + "'");
      }
    }
  }
  request.paths.assign(argv + optind, argv + argc);
  if (request.paths.empty()) return usage_error("no CRID_FILE given");
  // --nfo episode FILE, --csv exact FILE: a value given as a word of its own
  // is taken for a CRID_FILE; where no such file is there, it was meant as
  // the option's.
  const std::string& first = request.paths[0];
  const bool nfo_value = request.nfo && !nfo_kind_given && find_kind(first.c_str()) != nullptr;
  const bool csv_value = request.csv && !request.csv_exact && first == "exact";
  if ((nfo_value || csv_value) && !names_something(first)) {
    return usage_error("no CRID_FILE '" + first + "'; did you mean --" +
                       (nfo_value ? "nfo" : "csv") + "=" + first + "?");
  }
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
  if (request.name_template.empty()) request.name_template = "%d%f.nfo";
  return -1;
}

