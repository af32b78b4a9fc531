#include "cli/tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "present/terminal.h"
#include "record/crid_record.h"
#include "record/output_file.h"

CridRecord& record_of_the_run() {
  // In static storage, made without allocating and never destroyed: what
  // it holds stays reachable to the end.
  alignas(CridRecord) static unsigned char place[sizeof(CridRecord)];
  static CridRecord* const record = new (place) CridRecord;
  return *record;
}

int keep_standard_descriptors() {
  // The lower ones are open by then, so a new descriptor takes the
  // number: read-only, so a write to a closed stdout still fails, as it
  // would have. Where /dev/null cannot be opened (a chroot without it),
  // the read end of a pipe with no writer holds the place as it would:
  // empty to read, not to be written; so a message is never written into
  // a file the tool opened there; a later place takes a copy of that end,
  // which needs no second descriptor free. Where neither can be had, no
  // later open may take the place either: the caller ends the run.
  int held = -1;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || ::open("/dev/null", O_RDONLY) >= 0) continue;
    if (held >= 0) {
      if (::fcntl(held, F_DUPFD, fd) < 0) return fd;
      continue;
    }
    int ends[2];
    if (::pipe(ends) != 0) return fd;
    ::close(ends[1]);
    held = ends[0];
  }
  return -1;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string quoted(const std::string& path) {
  if (!path.empty() && path.find_first_of(" \t'\":") == std::string::npos) return path;
  if (path.find('\'') == std::string::npos) return "'" + path + "'";
  if (path.find_first_of("\"$`\\") == std::string::npos) return "\"" + path + "\"";
  std::string out = "'";
  for (const char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void complain(const char* tool, const std::string& path, const std::string& message) {
  complain_about(tool, quoted(path), message);
}

void complain_about(const char* tool, const std::string& subject, const std::string& message) {
  write_all(STDERR_FILENO,
            std::string(tool) + ": " + message_text(subject) + ": " + message_text(message) +
                "\n");
}
