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
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/tool.h"
#include "present/charset.h"
#include "present/nfo.h"
#include "present/output.h"
#include "record/crid_file.h"
#include "record/crid_record.h"
#include "record/file_rules.h"

namespace {

// Reads the one CRID_FILE and renders its record by
// `render(record, note, out)`
// into the output, in pieces; then the status.
template <typename Render>
int export_one(const Request& request, Render render) {
  const std::string& path = request.paths[0];
  const bool standard_input = path == "-";  // A file of that name is ./-.
  if (const int existence = standard_input ? 0 : existence_error(path)) {
    complain(kTool, path, std::strerror(existence));
    return is_missing(existence) ? kExitNotFound : kExitFailure;
  }
  CridRecord& record = record_of_the_run();
  ReadNote note;
  std::string failure = failure_of([&] {
    if (standard_input) {
      CridFile file{CridFile::StandardInput()};
      note = record.read_crid_file(file, path);
    } else {
      note = record.read_crid_file(path);
    }
  });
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
  return export_one(request, [&](const CridRecord& record, const ReadNote& note, TextOut& out) {
    record.put_nfo(out, request.kind, request.table(), note);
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
