#include "cli/tool.h"

#include <fcntl.h>
#include <unistd.h>

#include "present/output.h"

void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    // Read-only: a write to a closed stdout still fails, as it would have.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

int existence_error(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0 ? 0 : errno;
}

std::string printable(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    } else {
      out += c;
    }
  }
  return out;
}

void complain(const char* tool, const std::string& subject, const std::string& message) {
  write_all(STDERR_FILENO,
            std::string(tool) + ": " + printable(subject) + ": " + printable(message) + "\n");
}
