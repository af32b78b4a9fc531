// crid-export's command line: what it asks for, and its usage.
#ifndef CRID_CLI_OPTIONS_H_
#define CRID_CLI_OPTIONS_H_

#include <string>
#include <vector>

#include "present/charset.h"
#include "present/fields.h"
#include "present/nfo.h"
#include "present/template.h"
#include "record/crid_record.h"

constexpr char kTool[] = "crid-export";

// What the command line asks for.
struct Request {
  bool json = false;
  bool nfo = false;
  bool csv = false;
  bool csv_exact = false;  // --csv=exact: text cells as they are.
  bool list = false;
  bool has_format = false;
  Template format;  // Set by --format.
  bool fields_given = false;
  std::vector<const Field*> fields;  // Set by --fields.
  NfoKind kind = NfoKind::kMovie;
  bool kind_given = false;  // --nfo=KIND, not --nfo alone.
  bool beside = false;
  std::string name_template;  // Set by --name.
  bool force = false;
  bool verbose = false;
  bool recursive = false;  // Set by -r: into a folder's subfolders.
  const Charset* charset = nullptr;  // Set by --charset.
  bool output_given = false;
  std::string output_path;  // Empty: standard output.
  std::vector<std::string> paths;

  bool to_file() const { return !output_path.empty(); }
  // The table of texts without a selector: --charset's, else the default.
  const Charset& table() const { return charset ? *charset : default_charset(); }
  // Whether it takes many CRID_FILEs: the modes of the one loop.
  bool many() const { return json || csv || has_format || list || beside; }
};

// Parses the command line into `request`; returns -1 to go on, or the exit
// status to end with (after --help, --version or a usage error).
int parse(int argc, char** argv, Request& request);

#endif  // CRID_CLI_OPTIONS_H_
