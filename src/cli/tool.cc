#include "cli/tool.h"

#include <fcntl.h>
#include <unistd.h>

#include "present/output.h"

void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

void complain(const char* tool, const std::string& subject, const std::string& message) {
  write_all(STDERR_FILENO, std::string(tool) + ": " + subject + ": " + message + "\n");
}
