// Any bytes as a crid file: read, then render both ways. Checks what the
// renderers rely on (the sequences' sizes, the piece numbers, the copied
// names), that a read either notes no problem or names one, that a count
// the file cannot back makes no pieces, and that both texts have exactly
// the lines the record calls for. The bytes reach the reader through an
// in-memory file, by its /proc/self/fd path: no disk write per input.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "record/crid_record.h"
#include "record/crid_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Counted with memchr, which the fuzzer does not instrument: a byte-wise
// loop here would cost more than the reading it checks.
std::size_t line_feeds(const std::string& s) {
  std::size_t n = 0;
  const char* end = s.data() + s.size();
  for (const char* p = s.data();
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) !=
       nullptr;
       ++p) {
    ++n;
  }
  return n;
}

// The in-memory file that holds each input, and its path.
int memory_file() {
  static const int fd = memfd_create("crid", MFD_CLOEXEC);
  return fd;
}

const std::string& memory_path() {
  static const std::string path = "/proc/self/fd/" + std::to_string(memory_file());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memory_file();
  const std::string& path = memory_path();
  if (fd < 0 || (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) ||
      ftruncate(fd, static_cast<off_t>(size)) != 0) {
    std::abort();
  }

  CridRecord r;
  ReadNote note;
  try {
    note = r.read_crid_file(path);
  } catch (const CridFileError&) {
    std::abort();  // An in-memory file always opens and reads.
  }
  // No note, or one that names a field inside the file's start and end.
  check(note.complete() == (note.field.empty() && !note.too_many_pieces));
  if (!note.complete()) {
    check(note.size == static_cast<std::int64_t>(size));
    check(note.offset >= 0 && note.offset <= note.size);
    if (note.too_many_pieces) {
      check(note.field == "number_of_recorded_pieces");
      check(note.count > 0 && note.count > note.room / 24);
      check(note.room == note.size - note.offset - 4);
      check(r.number_of_recorded_pieces == 0 && r.epg_short_text_length == 0 &&
            r.epg_long_text_length == 0 && r.epg_short_text.empty() && r.epg_long_text.empty());
    }
    check(!note.message().empty());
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

  // The header, 19 record lines and 5 lines a piece: a text's line feeds
  // are \x0a there.
  const std::string script = r.shell_script_text();
  check(line_feeds(script) == 2 + 19 + 5 * n);
  check(script.compare(0, 13, "#!/bin/bash\n\n") == 0);
  return 0;
}
