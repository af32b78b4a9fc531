#include "cli/tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "present/output.h"
#include "record/crid_record.h"

CridRecord& record_of_the_run() {
  // In static storage, made without allocating and never destroyed: what
  // it holds stays reachable to the end.
  alignas(CridRecord) static unsigned char place[sizeof(CridRecord)];
  static CridRecord* const record = new (place) CridRecord;
  return *record;
}

void keep_standard_descriptors() {
  // The lower ones are open by then, so a new descriptor takes the
  // number: read-only, so a write to a closed stdout still fails, as it
  // would have.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) ::open("/dev/null", O_RDONLY);
  }
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int existence_error(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0 ? 0 : errno;
}

std::string printable(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](unsigned char byte) {
    out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
    } else if (byte == 0xC2 && at + 1 < text.size() &&
               static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      escape(byte);
      escape(static_cast<unsigned char>(text[++at]));
    } else {
      out += text[at];
    }
  }
  return out;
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
            std::string(tool) + ": " + printable(subject) + ": " + printable(message) + "\n");
}
