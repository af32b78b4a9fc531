// crid_floor FILE...: the least that a tool reading many crid files must
// do, for the benchmark to measure the tools against: it opens, reads and
// closes each file, its bytes copied into one 64 KiB buffer, which goes to
// standard output each time it is full and at the end.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace {

char buffer[64 * 1024];
std::size_t filled = 0;

bool flush() {
  for (std::size_t at = 0; at < filled;) {
    const ssize_t n = write(STDOUT_FILENO, buffer + at, filled - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  filled = 0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (int k = 1; k < argc; ++k) {
    const int fd = open(argv[k], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      status = 1;
      continue;
    }
    // A regular file reads short only at its end.
    for (;;) {
      if (filled == sizeof buffer && !flush()) return 1;
      const ssize_t n = read(fd, buffer + filled, sizeof buffer - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) status = 1;
      if (n <= 0) break;
      const bool short_read = static_cast<std::size_t>(n) < sizeof buffer - filled;
      filled += static_cast<std::size_t>(n);
      if (short_read) break;
    }
    close(fd);
  }
  return flush() ? status : 1;
}
