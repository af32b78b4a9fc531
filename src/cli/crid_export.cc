// crid-export [-o OUTPUT_FILE] [--] CRID_FILE: one recording as a bash
// script of crid_ variable assignments.
// crid-export --nfo[=KIND] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE:
// the .nfo document of one recording that media centres read.
// --json, --csv, --format, --list and --nfo --beside take many CRID_FILEs
// (batch.h); the options are in options.h.
//
// Standard output carries the script, the JSON lines, the CSV, the filled
// templates, the listing or nothing; every message goes to standard error,
// and the exit status says exactly what happened.

#include <fcntl.h>
#include <getopt.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/tool.h"
#include "present/charset.h"
#include "present/nfo.h"
#include "present/terminal.h"
#include "present/text_out.h"
#include "record/crid_file.h"
#include "record/crid_record.h"
#include "record/output_file.h"
#include "record/path_walk.h"

namespace {

// What the one CRID_FILE's read gave: the record, the note, the file as
// fstat saw it once open and once read, and the clock before it was opened.
struct One {
  CridRecord& record = record_of_the_run();
  ReadNote note;
  NfoSource source;
};

// Reads the one CRID_FILE and renders its record by `render(one, out)`
// into the output, in pieces, on a terminal shown so that no text steers
// it (unless the output is `ascii`, printable ASCII and line feeds, which a
// terminal shows as it is); then the status.
template <typename Render>
int export_one(const Request& request, bool ascii, Render render) {
  const std::string& path = request.paths[0];
  const bool standard_input = path == "-";  // A file of that name is ./-.
  One one;
  bool missing = false;
  std::string failure = failure_of([&] {
    try {
      struct timespec before;
      ::clock_gettime(CLOCK_REALTIME, &before);
      std::unique_ptr<CridFile> file(standard_input ? new CridFile(CridFile::StandardInput())
                                                    : new CridFile(path));
      one.note = one.record.read_crid_file(*file, path);
      one.source.state = file->status();
      struct stat after;
      one.source.settled =
          file->status_now(after) && nfo_settled(one.source.state, after, before);
    } catch (const CridFileError& e) {
      missing = e.missing();
      throw;
    }
  });
  if (!failure.empty()) {
    complain(kTool, path, failure);
    return missing ? kExitNotFound : kExitFailure;
  }
  one.source.name = path.substr(path.rfind('/') + 1);
  one.source.incomplete = !one.note.complete();
  OutputFile file;
  if (!open_output(request, file)) return kExitFailure;
  TextOut out(file);
  if (!ascii && file.is_terminal()) out.for_terminal(utf8_locale());
  bool written = false;
  failure = failure_of([&] {
    render(one, out);
    written = out.flush() && file.finish();
  });
  if (!failure.empty()) {
    complain(kTool, path, failure);
    return kExitFailure;
  }
  if (!written) {
    complain_about_output(request, file.why());
    return kExitFailure;
  }
  if (!one.note.complete()) {
    complain(kTool, path, "incomplete: " + one.note.message());
    return kExitIncomplete;
  }
  return kExitDone;
}

// The bash script of the one CRID_FILE, with --charset its guide texts
// decoded; on standard output one more line feed after it.
int export_script(const Request& request) {
  return export_one(request, true, [&](One& one, TextOut& out) {
    if (request.charset != nullptr) decode_guide_texts(one.record, *request.charset);
    one.record.put_shell_script(out);
    if (!request.to_file()) out.text() += '\n';
  });
}

// The .nfo of the one CRID_FILE: on standard output exactly the document,
// or replacing the output file, with its stamp.
int export_nfo(const Request& request) {
  return export_one(request, false, [&](One& one, TextOut& out) {
    const std::string stamp =
        request.to_file() ? nfo_stamp(one.source, request.kind, request.table()) : "";
    NfoWriter(request.kind, request.table(), stamp).record(out, one.record, one.note);
  });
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
  if (request.many()) return export_many(request);
  if (request.nfo) return export_nfo(request);
  return export_script(request);
}
