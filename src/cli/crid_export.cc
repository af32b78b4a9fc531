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

#include <string>

#include "cli/batch.h"
#include "cli/exit_status.h"
#include "cli/loop.h"
#include "cli/options.h"
#include "cli/tool.h"
#include "present/nfo.h"
#include "present/nfo_place.h"
#include "record/crid_record.h"
#include "record/output_file.h"
#include "record/path_walk.h"

namespace {

// The one CRID_FILE's record rendered by `render(read, out)`.
template <typename Render>
class ExportOne : public OneFileMode {
 public:
  ExportOne(const Request& request, OneText text, Render render)
      : OneFileMode(request, text), render_(render) {}

 protected:
  void render(const Read& read, TextOut& out) override { render_(read, out); }

 private:
  Render render_;
};

// Reads the one CRID_FILE (- is standard input) and renders its record,
// a text of `text`, by `render(read, out)` into the output; then the
// status.
template <typename Render>
int export_one(const Request& request, OneText text, Render render) {
  ExportOne<Render> mode(request, text, render);
  return run_loop(request, mode);
}

// The bash script of the one CRID_FILE, with --charset its guide texts
// decoded.
int export_script(const Request& request) {
  return export_one(request, OneText::kScript, [&](const Read& read, TextOut& out) {
    read.record.put_shell_script(out, request.charset);
  });
}

// The .nfo of the one CRID_FILE: on standard output exactly the document,
// or replacing the output file, with its stamp.
int export_nfo(const Request& request) {
  return export_one(request, OneText::kDocument, [&](const Read& read, TextOut& out) {
    const std::string& path = request.paths[0];
    const std::string stamp =
        request.to_file()
            ? nfo_stamp(nfo_source(path.substr(last_part_at(path)), read.opened, read.after,
                                   read.before, !read.note.complete()),
                        request.kind, request.table())
            : "";
    NfoWriter(request.kind, request.table(), stamp).record(out, read.record, read.note);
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
