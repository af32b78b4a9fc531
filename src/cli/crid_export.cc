// crid-export [-o OUTPUT_FILE] [--] CRID_FILE: one recording as a bash
// script of crid_ variable assignments.
//
// Standard output carries the script or nothing; every message goes to
// standard error, and the exit status says exactly what happened.

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli/exit_status.h"
#include "cli/tool.h"
#include "present/output.h"
#include "record/crid_file.h"
#include "record/crid_record.h"

namespace {

constexpr char kTool[] = "crid-export";
constexpr char kUsage[] = "usage: crid-export [-o OUTPUT_FILE] [--] CRID_FILE\n";
constexpr char kHelp[] =
    "Writes the recording of CRID_FILE as bash assignments of crid_ variables.\n"
    "  -o, --output=FILE  write the script to FILE, replacing it whole once the\n"
    "                     script is complete, instead of to standard output\n"
    "  -h, --help         show this help\n"
    "Exit status: 0 written, 1 usage error, 2 CRID_FILE not found, 3 failed,\n"
    "4 written from an incomplete read (a warning on standard error).\n";

// A message about the command line, then the usage line.
int usage_error(const std::string& message) {
  write_all(STDERR_FILENO, std::string(kTool) + ": " + message + "\n" + kUsage);
  return kExitUsage;
}

// Whether both paths name one file (the same device and inode).
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

int crid_export(int argc, char** argv) {
  CridRecord record;
  static const option kOptions[] = {
      {"output", required_argument, nullptr, 'o'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  std::string output_path;
  bool to_file = false;
  opterr = 0;
  optind = 1;
  for (int c; (c = getopt_long(argc, argv, ":o:h", kOptions, nullptr)) != -1;) {
    // The option at fault: a short one by its letter, a long one as given.
    auto option = [&] {
      return optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                         : std::string(argv[optind - 1]);
    };
    switch (c) {
      case 'o':
        if (*optarg == '\0') return usage_error("the OUTPUT_FILE is empty");
        output_path = optarg;
        to_file = true;
        break;
      case 'h':
        return write_all(STDOUT_FILENO, std::string(kUsage) + kHelp) ? kExitDone
                                                                     : kExitFailure;
      case ':':
        return usage_error("option '" + option() + "' needs an argument");
      default:
        return usage_error("unknown option '" + option() + "'");
    }
  }
  if (optind == argc) return usage_error("no CRID_FILE given");
  if (argc - optind > 1) {
    return usage_error("one CRID_FILE only; '" + std::string(argv[optind + 1]) +
                       "' is one more");
  }
  const std::string path = argv[optind];

  if (::access(path.c_str(), F_OK) != 0) {
    complain(kTool, path, std::strerror(errno));
    return kExitNotFound;
  }
  if (to_file && same_file(path, output_path)) {
    complain(kTool, output_path, "is the crid file itself; nothing written");
    return kExitFailure;
  }
  try {
    const ReadNote note = record.read_crid_file(path);
    if (!record.write_shell_script(output_path)) {
      complain(kTool, to_file ? output_path : "standard output", std::strerror(errno));
      return kExitFailure;
    }
    if (!note.complete()) {
      complain(kTool, path, "incomplete: " + note.message());
      return kExitIncomplete;
    }
  } catch (const std::bad_alloc&) {
    complain(kTool, path, "out of memory");
    return kExitFailure;
  } catch (const std::exception& e) {
    complain(kTool, path, e.what());
    return kExitFailure;
  }
  return kExitDone;
}
