// crid-export [-o OUTPUT_FILE] [--] CRID_FILE: one recording as a bash
// script of crid_ variable assignments.
// crid-export --json [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...:
// each recording as one JSON object on a line of its own.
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
    "       crid-export --json [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n";
constexpr char kHelp[] =
    "Writes the recording of CRID_FILE as bash assignments of crid_ variables,\n"
    "or with --json each CRID_FILE as one JSON object on a line of its own.\n"
    "  -o, --output=FILE  write to FILE, replacing it whole once all is written,\n"
    "                     instead of to standard output\n"
    "      --json         JSON Lines, UTF-8\n"
    "      --charset=NAME the table of the texts' bytes: ISO-8859-9 (the default),\n"
    "                     ISO-8859-1 or ISO-8859-15\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n"
    "Exit status: 0 written, 1 usage error, 2 a CRID_FILE not found, 3 failed,\n"
    "4 written from an incomplete read (a warning on standard error).\n";

// Long options without a letter of their own.
enum : int { kJsonOption = 256, kCharsetOption };

// What the command line asks for.
struct Request {
  bool json = false;
  const Charset* charset = nullptr;  // Set by --charset.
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
  if (!request.json && request.paths.size() > 1) {
    return usage_error("one CRID_FILE only; '" + request.paths[1] + "' is one more");
  }
  if (!request.json && request.charset != nullptr) {
    return usage_error("--charset goes with --json");
  }
  return -1;
}

// The bash script of the one CRID_FILE.
int export_script(const Request& request) {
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
    if (!record.write_shell_script(request.output_path)) write_error = errno;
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
  return request.json ? export_json(request) : export_script(request);
}
