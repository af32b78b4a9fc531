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

void complain(const char* tool, const std::string& subject, const std::string& message) {
  write_all(STDERR_FILENO, std::string(tool) + ": " + subject + ": " + message + "\n");
}
