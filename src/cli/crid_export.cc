// crid-export [-o OUTPUT_FILE] [--] CRID_FILE: one recording as a bash
// script of crid_ variable assignments.
// crid-export --json [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...:
// each recording as one JSON object on a line of its own.
// crid-export --nfo[=KIND] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE:
// the .nfo document of one recording that media centres read.
// crid-export --nfo[=KIND] --beside [--name=TEMPLATE] [--force]
// [--charset=NAME] [--] CRID_FILE...: each recording's .nfo beside it.
//
// Standard output carries the script, the JSON lines or nothing; every
// message goes to standard error, and the exit status says exactly what
// happened.

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/tool.h"
#include "present/charset.h"
#include "present/output.h"
#include "record/crid_record.h"

namespace {

constexpr char kTool[] = "crid-export";
constexpr char kUsage[] =
    "usage: crid-export [-o OUTPUT_FILE] [--] CRID_FILE\n"
    "       crid-export --json [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --nfo[=KIND] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE\n"
    "       crid-export --nfo[=KIND] --beside [--name=TEMPLATE] [--force] [--charset=NAME]\n"
    "                   [--] CRID_FILE...\n";
constexpr char kHelp[] =
    "Writes the recording of CRID_FILE as bash assignments of crid_ variables,\n"
    "or with --json each CRID_FILE as one JSON object on a line of its own,\n"
    "or with --nfo as the .nfo document that media centres read.\n"
    "  -o, --output=FILE  write to FILE, replacing it whole once all is written,\n"
    "                     instead of to standard output; - is standard output\n"
    "      --json         JSON Lines, UTF-8\n"
    "      --nfo[=KIND]   an .nfo document: movie (the default), episode or tvshow\n"
    "      --beside       with --nfo: each CRID_FILE's document beside it\n"
    "      --name=TEMPLATE  its name: %d the folder, %f the name without .crid,\n"
    "                     %p the first piece's control file, %% a %; %d%f.nfo\n"
    "      --force        rewrite an .nfo that is newer than its CRID_FILE\n"
    "      --charset=NAME the table of the texts' bytes: ISO-8859-9 (the default),\n"
    "                     ISO-8859-1 or ISO-8859-15\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n"
    "Exit status: 0 written, 1 usage error, 2 a CRID_FILE not found, 3 failed,\n"
    "4 written from an incomplete read (a warning on standard error).\n";

// Long options without a letter of their own.
enum : int {
  kJsonOption = 256,
  kCharsetOption,
  kNfoOption,
  kBesideOption,
  kNameOption,
  kForceOption,
};

// What the command line asks for.
struct Request {
  bool json = false;
  bool nfo = false;
  NfoKind kind = NfoKind::kMovie;
  bool beside = false;
  std::string name_template;  // Set by --name.
  bool force = false;
  const Charset* charset = nullptr;  // Set by --charset.
  bool output_given = false;
  std::string output_path;  // Empty: standard output.
  std::vector<std::string> paths;

  bool to_file() const { return !output_path.empty(); }
};

// A message about the command line, then the usage.
int usage_error(const std::string& message) {
  write_all(STDERR_FILENO, std::string(kTool) + ": " + printable(message) + "\n" + kUsage);
  return kExitUsage;
}

// Whether both paths name one file (the same device and inode).
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Parses the command line into `request`; returns -1 to go on, or the exit
// status to end with.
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
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  optind = 1;
  for (int c; (c = getopt_long(argc, argv, ":o:hV", kOptions, nullptr)) != -1;) {
    // An option of ours, by its value: at fault only in its long form
    // (given a value it takes none of, or no value it needs).
    const bool ours = optopt >= 256 || (optopt > 0 && std::strchr("ohV", optopt) != nullptr);
    // The option at fault, as typed: a long one up to any '=', an unknown
    // short one by its byte (optopt holds it as a char, which may be
    // signed, and a cluster has not moved optind on).
    auto option = [&] {
      const std::string word = argv[optind - 1];
      if ((ours || optopt == 0) && word.compare(0, 2, "--") == 0) {
        return word.substr(0, word.find('='));
      }
      return std::string("-") + static_cast<char>(static_cast<unsigned char>(optopt));
    };
    switch (c) {
      case 'o':
        if (*optarg == '\0') return usage_error("the OUTPUT_FILE is empty");
        // "-" is standard output; a file of that name is ./-.
        request.output_path = std::strcmp(optarg, "-") == 0 ? "" : optarg;
        request.output_given = true;
        break;
      case 'h':
        return write_all(STDOUT_FILENO, std::string(kUsage) + kHelp) ? kExitDone : kExitFailure;
      case 'V':
        return write_all(STDOUT_FILENO, std::string(kTool) + " " + CRID_VERSION + "\n")
                   ? kExitDone
                   : kExitFailure;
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
        if (optarg == nullptr || std::strcmp(optarg, "movie") == 0) {
          request.kind = NfoKind::kMovie;
        } else if (std::strcmp(optarg, "episode") == 0) {
          request.kind = NfoKind::kEpisode;
        } else if (std::strcmp(optarg, "tvshow") == 0) {
          request.kind = NfoKind::kTvShow;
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
        break;
      case kForceOption:
        request.force = true;
        break;
      case ':':
        return usage_error("option '" + option() + "' needs an argument");
      default:
        if (ours) {
          return usage_error("option '" + option() + "' takes no argument");
        }
        return usage_error("unknown option '" + option() + "'");
    }
  }
  request.paths.assign(argv + optind, argv + argc);
  if (request.paths.empty()) return usage_error("no CRID_FILE given");
  if (request.json && request.nfo) return usage_error("--json or --nfo, not both");
  if (request.beside && !request.nfo) return usage_error("--beside goes with --nfo");
  if (request.beside && request.output_given) return usage_error("--beside or -o, not both");
  if (!request.beside && !request.name_template.empty()) {
    return usage_error("--name goes with --beside");
  }
  if (!request.beside && request.force) return usage_error("--force goes with --beside");
  if (!request.json && !request.beside && request.paths.size() > 1) {
    return usage_error("one CRID_FILE only; '" + request.paths[1] + "' is one more");
  }
  if (!request.json && !request.nfo && request.charset != nullptr) {
    return usage_error("--charset goes with --json or --nfo");
  }
  if (request.name_template.empty()) request.name_template = "%d%f.nfo";
  return -1;
}

// Reads the one CRID_FILE and hands the record to `deliver`, which returns
// whether its text was delivered (errno tells why not); then the status.
template <typename Deliver>
int export_one(const Request& request, Deliver deliver) {
  const std::string& path = request.paths[0];
  if (const int existence = existence_error(path)) {
    complain(kTool, path, std::strerror(existence));
    return is_missing(existence) ? kExitNotFound : kExitFailure;
  }
  CridRecord record;
  ReadNote note;
  int write_error = 0;
  const std::string failure = failure_of([&] {
    note = record.read_crid_file(path);
    if (!deliver(record)) write_error = errno;
  });
  if (!failure.empty()) {
    complain(kTool, path, failure);
    return kExitFailure;
  }
  if (write_error != 0) {
    complain(kTool, request.to_file() ? request.output_path : "standard output",
             std::strerror(write_error));
    return kExitFailure;
  }
  if (!note.complete()) {
    complain(kTool, path, "incomplete: " + note.message());
    return kExitIncomplete;
  }
  return kExitDone;
}

// The bash script of the one CRID_FILE.
int export_script(const Request& request) {
  return export_one(request, [&](const CridRecord& record) {
    return record.write_shell_script(request.output_path);
  });
}

// The .nfo of the one CRID_FILE: on standard output exactly the document,
// or replacing the output file.
int export_nfo(const Request& request) {
  const Charset& charset = request.charset ? *request.charset : default_charset();
  return export_one(request, [&](const CridRecord& record) {
    const std::string document = record.nfo_text(request.kind, charset);
    return request.to_file() ? replace_file(request.output_path, document)
                             : write_all(STDOUT_FILENO, document);
  });
}

// The JSON lines of every CRID_FILE, in the order given. A file that is
// missing or cannot be read has a line of its error, and the others are
// still exported.
int export_json(const Request& request) {
  const Charset& charset = request.charset ? *request.charset : default_charset();
  bool missing = false, failed = false, incomplete = false;
  std::string out;
  for (const std::string& path : request.paths) {
    std::string error;
    if (const int existence = existence_error(path)) {
      error = std::strerror(existence);
      if (is_missing(existence)) {
        missing = true;
      } else {
        failed = true;
      }
    } else {
      ReadNote note;
      error = failure_of([&] {
        CridRecord record;
        note = record.read_crid_file(path);
        std::string line = record.json_text(note, charset);
        line += '\n';
        if (out.empty()) {
          out = std::move(line);
        } else {
          out += line;
        }
      });
      if (!note.complete()) {
        complain(kTool, path, "incomplete: " + note.message());
        incomplete = true;
      }
      failed = failed || !error.empty();
    }
    if (!error.empty()) {
      complain(kTool, path, error);
      out += CridRecord::json_error(path, error, charset);
      out += '\n';
    }
    // Standard output gets the lines as they come, in pieces.
    if (!request.to_file() && out.size() >= 64 * 1024) {
      if (!write_all(STDOUT_FILENO, out)) {
        complain(kTool, "standard output", std::strerror(errno));
        return kExitFailure;
      }
      out.clear();
    }
  }
  const bool written = request.to_file() ? replace_file(request.output_path, out)
                                       : write_all(STDOUT_FILENO, out);
  if (!written) {
    complain(kTool, request.to_file() ? request.output_path : "standard output",
             std::strerror(errno));
    return kExitFailure;
  }
  if (failed) return kExitFailure;
  if (missing) return kExitNotFound;
  if (incomplete) return kExitIncomplete;
  return kExitDone;
}

// The name of the .nfo of `path` by `name_template`; `piece` is the first
// piece's control-file name, or nullptr while the file is not read.
std::string nfo_name(const std::string& name_template, const std::string& path,
                     const std::string* piece) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = path.substr(folder.size());
  if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".crid") == 0) {
    name.resize(name.size() - 5);
  }
  std::string out;
  for (std::size_t at = 0; at < name_template.size(); ++at) {
    if (name_template[at] != '%' || at + 1 == name_template.size()) {
      out += name_template[at];
      continue;
    }
    switch (name_template[++at]) {
      case 'd':
        out += folder;
        break;
      case 'f':
        out += name;
        break;
      case 'p':
        out += piece != nullptr ? *piece : "";
        break;
      default:
        out += name_template[at];
    }
  }
  return out;
}

// Whether `nfo` exists and was changed after the crid file at `path`.
bool is_newer(const std::string& nfo, const std::string& path) {
  struct stat a, b;
  if (::stat(nfo.c_str(), &a) != 0 || ::stat(path.c_str(), &b) != 0) return false;
  return a.st_mtim.tv_sec > b.st_mtim.tv_sec ||
         (a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec > b.st_mtim.tv_nsec);
}

// Each CRID_FILE's .nfo beside it. A file that fails has its line on
// stderr, and the others are still written; an .nfo newer than its crid
// file is left alone without --force, and then the crid file is not read
// unless the name needs its first piece.
int export_nfo_beside(const Request& request) {
  const Charset& charset = request.charset ? *request.charset : default_charset();
  bool by_piece = false;  // Whether the name holds %p.
  for (std::size_t at = 0; at + 1 < request.name_template.size(); ++at) {
    if (request.name_template[at] == '%') by_piece = by_piece || request.name_template[++at] == 'p';
  }
  bool missing = false, failed = false, incomplete = false;
  for (const std::string& path : request.paths) {
    if (const int existence = existence_error(path)) {
      complain(kTool, path, std::strerror(existence));
      (is_missing(existence) ? missing : failed) = true;
      continue;
    }
    std::string nfo;
    if (!by_piece) {
      nfo = nfo_name(request.name_template, path, nullptr);
      if (!request.force && is_newer(nfo, path)) continue;
    }
    ReadNote note;
    std::string document, refused;
    const std::string failure = failure_of([&] {
      CridRecord record;
      note = record.read_crid_file(path);
      if (by_piece) {
        const std::string piece =
            record.number_of_recorded_pieces > 0 ? record.pieces[0].recording_control_file : "";
        if (piece.empty() || piece == "." || piece == ".." ||
            piece.find('/') != std::string::npos) {
          refused = "the first piece's control-file name '" + piece + "' cannot name a file";
          return;
        }
        nfo = nfo_name(request.name_template, path, &piece);
      }
      document = record.nfo_text(request.kind, charset);
    });
    if (!failure.empty() || !refused.empty()) {
      complain(kTool, path, failure.empty() ? refused : failure);
      failed = true;
      continue;
    }
    if (by_piece && !request.force && is_newer(nfo, path)) continue;
    if (same_file(nfo, path)) {
      complain(kTool, nfo, "is the crid file itself; nothing written");
      failed = true;
      continue;
    }
    if (!replace_file(nfo, document)) {
      complain(kTool, nfo, std::strerror(errno));
      failed = true;
      continue;
    }
    if (!note.complete()) {
      complain(kTool, path, "incomplete: " + note.message());
      incomplete = true;
    }
  }
  if (failed) return kExitFailure;
  if (missing) return kExitNotFound;
  if (incomplete) return kExitIncomplete;
  return kExitDone;
}

}  // namespace

int crid_export(int argc, char** argv) {
  Request request;
  const int status = parse(argc, argv, request);
  if (status >= 0) return status;
  if (request.to_file()) {
    for (const std::string& path : request.paths) {
      if (same_file(path, request.output_path)) {
        complain(kTool, request.output_path, "is the crid file itself; nothing written");
        return kExitFailure;
      }
    }
  }
  if (request.json) return export_json(request);
  if (request.nfo) return request.beside ? export_nfo_beside(request) : export_nfo(request);
  return export_script(request);
}
