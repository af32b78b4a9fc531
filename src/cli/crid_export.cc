// crid-export [-o OUTPUT_FILE] [--] CRID_FILE: one recording as a bash
// script of crid_ variable assignments.
// crid-export --json [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...:
// each recording as one JSON object on a line of its own.
// crid-export --nfo[=KIND] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE:
// the .nfo document of one recording that media centres read.
// crid-export --nfo[=KIND] --beside [--name=TEMPLATE] [--force] [--verbose]
// [--charset=NAME] [--] CRID_FILE...: each recording's .nfo beside it.
//
// Standard output carries the script, the JSON lines or nothing; every
// message goes to standard error, and the exit status says exactly what
// happened.

#include <fcntl.h>
#include <getopt.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/tool.h"
#include "present/charset.h"
#include "present/nfo.h"
#include "present/output.h"
#include "record/crid_file.h"
#include "record/crid_record.h"
#include "record/file_rules.h"

namespace {

constexpr char kTool[] = "crid-export";
constexpr char kUsage[] =
    "usage: crid-export [-o OUTPUT_FILE] [--] CRID_FILE\n"
    "       crid-export --json [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --nfo[=KIND] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE\n"
    "       crid-export --nfo[=KIND] --beside [--name=TEMPLATE] [--force] [--verbose]\n"
    "                   [--charset=NAME] [--] CRID_FILE...\n";
constexpr char kHelp[] =
    "Writes the recording of CRID_FILE as bash assignments of crid_ variables,\n"
    "or with --json each CRID_FILE as one JSON object on a line of its own,\n"
    "or with --nfo as the .nfo document that media centres read.\n"
    "  -o, --output=FILE  write to FILE, replacing it whole once all is written,\n"
    "                     instead of to standard output; - is standard output\n"
    "      --json         JSON Lines, UTF-8\n"
    "      --nfo[=KIND]   an .nfo document: movie (the default), episode or tvshow\n"
    "      --beside       with --nfo: each CRID_FILE's document beside it\n"
    "      --name=TEMPLATE  its name, ending in .nfo: %d the folder, %f the name\n"
    "                     without .crid, %p the first piece's control file, %% a %;\n"
    "                     %d%f.nfo\n"
    "      --force        rewrite an .nfo that is up to date or not this tool's\n"
    "      --verbose      with --beside: a line for each file, then the counts\n"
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
  kVerboseOption,
};

// What the command line asks for.
struct Request {
  bool json = false;
  bool nfo = false;
  NfoKind kind = NfoKind::kMovie;
  bool beside = false;
  std::string name_template;  // Set by --name.
  bool force = false;
  bool verbose = false;
  const Charset* charset = nullptr;  // Set by --charset.
  bool output_given = false;
  std::string output_path;  // Empty: standard output.
  std::vector<std::string> paths;

  bool to_file() const { return !output_path.empty(); }
};

// A message about the command line, then where to learn more.
int usage_error(const std::string& message) {
  write_all(STDERR_FILENO, std::string(kTool) + ": " + printable(message) + "\n" +
                               "Try '" + kTool + " --help' for more information.\n");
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
      {"verbose", no_argument, nullptr, kVerboseOption},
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
        if (optarg == nullptr || ::strcasecmp(optarg, "movie") == 0) {
          request.kind = NfoKind::kMovie;
        } else if (::strcasecmp(optarg, "episode") == 0) {
          request.kind = NfoKind::kEpisode;
        } else if (::strcasecmp(optarg, "tvshow") == 0) {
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
        // Only documents: a name that does not end in .nfo could name the
        // recording's own pieces.
        if (request.name_template.size() < 4 ||
            request.name_template.compare(request.name_template.size() - 4, 4, ".nfo") != 0) {
          return usage_error("--name: '" + request.name_template + "' does not end in .nfo");
        }
        break;
      case kForceOption:
        request.force = true;
        break;
      case kVerboseOption:
        request.verbose = true;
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
        if (fits > 1) {
          return usage_error("option '" + typed + "' is ambiguous; possibilities: " + fitting);
        }
        return usage_error("unknown option '" + typed + "'");
      }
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
  if (!request.beside && request.verbose) return usage_error("--verbose goes with --beside");
  if (!request.json && !request.beside && request.paths.size() > 1) {
    return usage_error("one CRID_FILE only; '" + request.paths[1] + "' is one more");
  }
  if (!request.json && !request.nfo && request.charset != nullptr) {
    return usage_error("--charset goes with --json or --nfo");
  }
  if (request.name_template.empty()) request.name_template = "%d%f.nfo";
  return -1;
}

// The worst outcome of many files, as one exit status: a failure, then a
// file not found, then an incomplete read.
struct Worst {
  bool failed = false, missing = false, incomplete = false;
  int status() const {
    if (failed) return kExitFailure;
    if (missing) return kExitNotFound;
    if (incomplete) return kExitIncomplete;
    return kExitDone;
  }
};

// Says why the output of one run (by -o: the file or standard output)
// failed.
void complain_about_output(const Request& request, const std::string& why) {
  if (request.to_file()) {
    complain(kTool, request.output_path, why);
  } else {
    complain_about(kTool, "standard output", why);
  }
}

// Opens the output of one run; false after saying why.
bool open_output(const Request& request, OutputFile& file) {
  if (!request.to_file()) {
    file.open_stdout();
    return true;
  }
  if (file.open(request.output_path)) return true;
  complain(kTool, request.output_path, std::strerror(errno));
  return false;
}

// Reads the one CRID_FILE and renders its record by
// `render(record, note, out)`
// into the output, in pieces; then the status.
template <typename Render>
int export_one(const Request& request, Render render) {
  const std::string& path = request.paths[0];
  if (const int existence = existence_error(path)) {
    complain(kTool, path, std::strerror(existence));
    return is_missing(existence) ? kExitNotFound : kExitFailure;
  }
  CridRecord record;
  ReadNote note;
  std::string failure = failure_of([&] { note = record.read_crid_file(path); });
  if (!failure.empty()) {
    complain(kTool, path, failure);
    return kExitFailure;
  }
  OutputFile file;
  if (!open_output(request, file)) return kExitFailure;
  TextOut out(file);
  bool written = false;
  failure = failure_of([&] {
    render(record, note, out);
    written = out.flush() && file.finish();
  });
  if (!failure.empty()) {
    complain(kTool, path, failure);
    return kExitFailure;
  }
  if (!written) {
    complain_about_output(request, std::strerror(errno));
    return kExitFailure;
  }
  if (!note.complete()) {
    complain(kTool, path, "incomplete: " + note.message());
    return kExitIncomplete;
  }
  return kExitDone;
}

// The bash script of the one CRID_FILE; on standard output one more line
// feed after it.
int export_script(const Request& request) {
  return export_one(request, [&](const CridRecord& record, const ReadNote&, TextOut& out) {
    record.put_shell_script(out);
    if (!request.to_file()) out.text() += '\n';
  });
}

// The .nfo of the one CRID_FILE: on standard output exactly the document,
// or replacing the output file.
int export_nfo(const Request& request) {
  const Charset& charset = request.charset ? *request.charset : default_charset();
  return export_one(request, [&](const CridRecord& record, const ReadNote& note, TextOut& out) {
    record.put_nfo(out, request.kind, charset, note);
  });
}

// The JSON lines of every CRID_FILE, in the order given, handed on as they
// are made. A file that is missing or cannot be read has a line of its
// error, and the others are still exported.
int export_json(const Request& request) {
  const Charset& charset = request.charset ? *request.charset : default_charset();
  OutputFile file;
  if (!open_output(request, file)) return kExitFailure;
  TextOut out(file);
  Worst worst;
  for (const std::string& path : request.paths) {
    std::string error;
    if (const int existence = existence_error(path)) {
      error = std::strerror(existence);
      (is_missing(existence) ? worst.missing : worst.failed) = true;
    } else {
      CridRecord record;
      ReadNote note;
      error = failure_of([&] { note = record.read_crid_file(path); });
      if (error.empty()) {
        // A line that fails as it is made (memory) is taken back while
        // none of it has gone out; after that the output is cut, and the
        // run ends.
        const std::size_t mark = out.text().size(), handed = out.handed();
        error = failure_of([&] {
          record.put_json(out, note, charset);
          out.text() += '\n';
        });
        if (!error.empty()) {
          if (out.handed() != handed) {
            complain(kTool, path, error);
            return kExitFailure;
          }
          out.text().resize(mark);
        }
        if (!note.complete()) {
          complain(kTool, path, "incomplete: " + note.message());
          worst.incomplete = true;
        }
      }
      worst.failed = worst.failed || !error.empty();
    }
    if (!error.empty()) {
      complain(kTool, path, error);
      out.text() += CridRecord::json_error(path, error, charset);
      out.text() += '\n';
    }
    // The lines go on in pieces as they come; once a piece cannot be
    // written, nothing more is read.
    out.spill();
    if (out.failed()) break;
  }
  if (!out.flush() || !file.finish()) {
    complain_about_output(request, std::strerror(errno));
    return kExitFailure;
  }
  return worst.status();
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

// What stands at an .nfo's place.
struct Place {
  enum Kind { kFree, kLink, kOurs, kTheirs } kind = kFree;
  std::string stamp;  // Of a document of ours, if it has one.
};

// Looks at the place `nfo` without following a link there or opening
// anything but a regular file. Returns the empty text, or why that file
// fails: what stands there is not a regular file or a link, or belongs to
// another user in a shared sticky folder, or cannot be read.
std::string look_at(const std::string& nfo, Place& place) {
  struct stat st;
  if (::lstat(nfo.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      place.kind = Place::kFree;
      return "";
    }
    return std::strerror(errno);
  }
  bool shared;
  if (!trusted_in_folder(nfo, st.st_uid, shared)) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) {
    place.kind = Place::kLink;
    return "";
  }
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const int fd = ::open(nfo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat opened;
  std::string why;
  NfoOrigin origin;
  if (::fstat(fd, &opened) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino ||
             opened.st_dev != st.st_dev) {
    why = "not a regular file";
  } else if (!nfo_origin(fd, origin, place.stamp)) {
    why = std::strerror(errno);
  } else {
    place.kind = origin == NfoOrigin::kOurs ? Place::kOurs : Place::kTheirs;
  }
  ::close(fd);
  return why;
}

// Whether two stats are of the same file in the same state.
bool same_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A file's times tell later changes apart only once the clock has moved a
// tick past them: a change within the same tick leaves them as they are.
// No file system's tick is longer than this, in nanoseconds.
constexpr std::int64_t kTimeTick = 20 * 1000 * 1000;

// Whether `changed` (a file's change time) lies a tick before `now`.
bool settled_before(const struct timespec& changed, const struct timespec& now) {
  const std::int64_t c = static_cast<std::int64_t>(changed.tv_sec) * 1000000000 + changed.tv_nsec;
  const std::int64_t n = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return c < n - kTimeTick;
}

// Each CRID_FILE's .nfo beside it. A file that fails has its line on
// stderr, and the others are still written. A document that is up to date
// (its stamp matches the crid file as it is now, the kind and the table)
// or that this tool did not write is left alone without --force, and then
// the crid file is not read unless the name needs its first piece. Only
// regular files are read, and nothing at an .nfo's place is followed or
// written into: the new document takes its place.
int export_nfo_beside(const Request& request) {
  const Charset& charset = request.charset ? *request.charset : default_charset();
  bool by_piece = false;  // Whether the name holds %p.
  for (std::size_t at = 0; at + 1 < request.name_template.size(); ++at) {
    if (request.name_template[at] == '%') by_piece = by_piece || request.name_template[++at] == 'p';
  }
  Worst worst;
  std::size_t written = 0, up_to_date = 0, kept = 0, failed = 0;
  auto say = [&](const std::string& subject, const char* what) {
    if (request.verbose) complain(kTool, subject, what);
  };
  for (const std::string& path : request.paths) {
    auto fail = [&](const std::string& subject, const std::string& why, bool missing = false) {
      complain(kTool, subject, why);
      (missing ? worst.missing : worst.failed) = true;
      ++failed;
    };
    if (const int existence = existence_error(path)) {
      fail(path, std::strerror(existence), is_missing(existence));
      continue;
    }
    struct stat crid;
    if (const int links = check_links(path)) {
      fail(path, std::strerror(links));
      continue;
    }
    if (::stat(path.c_str(), &crid) != 0) {
      fail(path, std::strerror(errno));
      continue;
    }
    if (!S_ISREG(crid.st_mode)) {
      fail(path, "not a regular file");
      continue;
    }
    // Whether what stands at the place is left as it is.
    auto left_alone = [&](const std::string& nfo, const Place& place, const struct stat& now) {
      if (request.force) return false;
      if (place.kind == Place::kOurs && place.stamp == nfo_stamp(now, request.kind, charset)) {
        say(nfo, "up to date");
        ++up_to_date;
        return true;
      }
      if (place.kind == Place::kTheirs) {
        say(nfo, "not ours, kept");
        ++kept;
        return true;
      }
      return false;
    };
    std::string nfo;
    Place place;
    if (!by_piece) {
      nfo = nfo_name(request.name_template, path, nullptr);
      const std::string why = look_at(nfo, place);
      if (!why.empty()) {
        fail(nfo, why);
        continue;
      }
      if (left_alone(nfo, place, crid)) continue;
    }
    struct timespec before;
    ::clock_gettime(CLOCK_REALTIME, &before);
    CridRecord record;
    ReadNote note;
    struct stat opened {};
    std::string refused;
    const std::string failure = failure_of([&] {
      CridFile file(path, true);
      opened = file.status();
      note = record.read_crid_file(file, path);
    });
    if (!failure.empty()) {
      fail(path, failure);
      continue;
    }
    struct stat after;
    const bool settled = ::stat(path.c_str(), &after) == 0 && same_state(opened, after) &&
                         settled_before(opened.st_ctim, before);
    if (by_piece) {
      const std::string piece =
          record.number_of_recorded_pieces > 0 ? record.pieces[0].recording_control_file : "";
      if (piece.empty() || piece == "." || piece == ".." || piece.find('/') != std::string::npos) {
        fail(path, "the first piece's control-file name '" + piece + "' cannot name a file");
        continue;
      }
      nfo = nfo_name(request.name_template, path, &piece);
      const std::string why = look_at(nfo, place);
      if (!why.empty()) {
        fail(nfo, why);
        continue;
      }
      if (left_alone(nfo, place, opened)) continue;
    }
    if (same_file(nfo, path)) {
      fail(nfo, "is the crid file itself; nothing written");
      continue;
    }
    // The document is no more readable than the crid file it tells of.
    OutputFile file;
    bool done = false;
    std::string why = failure_of([&] {
      if (!file.open_place(nfo, opened.st_mode & 0666)) return;
      TextOut out(file);
      record.put_nfo(out, request.kind, charset, note,
                     nfo_stamp(opened, request.kind, charset, settled));
      done = out.flush() && file.finish();
    });
    if (why.empty() && !done) why = std::strerror(errno);
    if (!why.empty()) {
      fail(nfo, why);
      continue;
    }
    say(nfo, "written");
    ++written;
    if (!note.complete()) {
      complain(kTool, path, "incomplete: " + note.message());
      worst.incomplete = true;
    }
  }
  if (request.verbose) {
    write_all(STDERR_FILENO, std::string(kTool) + ": " + std::to_string(written) + " written, " +
                                 std::to_string(up_to_date) + " up to date, " +
                                 std::to_string(kept) + " kept, " + std::to_string(failed) +
                                 " failed\n");
  }
  return worst.status();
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
