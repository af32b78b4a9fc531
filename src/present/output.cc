#include "present/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool deliver(const std::string& text, const std::string& output_path) {
  if (output_path.empty()) {
    return write_all(STDOUT_FILENO, text) && write_all(STDOUT_FILENO, "\n");
  }
  int fd = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  0666);
  if (fd < 0) return false;
  bool written = write_all(fd, text);
  int saved = errno;
  bool closed = ::close(fd) == 0;
  if (!written) errno = saved;
  return written && closed;
}
