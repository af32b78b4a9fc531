// Any bytes as a crid file: read, then render both ways. Checks what the
// renderers rely on (the sequences' sizes, the piece numbers, the copied
// names) and that both texts have exactly the lines the record calls for.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "record/crid_record.h"
#include "record/piece_count_error.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::size_t line_feeds(const std::string& s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

const std::string& scratch_path() {
  static const std::string path = [] {
    char name[] = "/tmp/fuzz-crid-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratch_path();
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (!written) return 0;

  CridRecord r;
  try {
    r.read_crid_file(path);
  } catch (const PieceCountError& e) {
    check(e.count > 0 && r.pieces.empty() && r.control_file_names.empty());
    return 0;
  }
  check(r.filename == path);
  const std::size_t n =
      r.number_of_recorded_pieces > 0 ? static_cast<std::size_t>(r.number_of_recorded_pieces) : 0;
  check(r.pieces.size() == n && r.control_file_names.size() == n);
  check(n <= size / 24);
  std::size_t text_lines = line_feeds(r.filename) + line_feeds(r.title) +
                           line_feeds(r.epg_short_text) + line_feeds(r.epg_long_text);
  for (std::size_t i = 0; i < n; ++i) {
    check(r.pieces[i].piece_number == static_cast<std::int32_t>(i + 1));
    check(r.control_file_names[i] == r.pieces[i].recording_control_file);
    text_lines += line_feeds(r.pieces[i].recording_control_file);
  }
  for (const std::string* t : {&r.title, &r.epg_short_text, &r.epg_long_text}) {
    check(t->size() <= size && t->find('\0') == std::string::npos);
  }

  const std::string report = r.report_text();
  const std::size_t report_lines =
      13 + (r.series_id > 0 ? 1 : 0) + n + text_lines;
  check(line_feeds(report) == report_lines);
  check(report.compare(0, 18, "Titel           : ") == 0);

  // The header, 19 record lines and 5 lines a piece, besides the texts' own
  // line feeds.
  const std::string script = r.shell_script_text();
  check(line_feeds(script) == 2 + 19 + 5 * n + text_lines);
  check(script.compare(0, 13, "#!/bin/bash\n\n") == 0);
  return 0;
}
