#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/crid-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  run({"rm", "-rf", path_});
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::string p = file(name);
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
  return p;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

namespace {

int open_temp(std::string& path) {
  char name[] = "/tmp/crid-run-XXXXXX";
  int fd = mkstemp(name);
  path = name;
  return fd;
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  std::string out_path, err_path;
  int out_fd = open_temp(out_path);
  int err_fd = open_temp(err_path);

  pid_t pid = fork();
  if (pid == 0) {
    if (!options.stdout_path.empty()) {
      int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, 1);
    } else {
      dup2(out_fd, 1);
    }
    dup2(err_fd, 2);
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    if (options.memory_limit_bytes > 0) {
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.memory_limit_bytes);
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (options.uid >= 0) {
      if (setgid(options.uid) != 0 || setuid(options.uid) != 0) _exit(126);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    std::string path_var = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    env.push_back(const_cast<char*>(path_var.c_str()));
    for (const std::string& e : options.env) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    signal(SIGPIPE, SIG_DFL);
    execvpe(args[0], args.data(), env.data());
    _exit(127);
  }
  RunResult result;
  int status = 0;
  const std::time_t deadline = std::time(nullptr) + options.timeout_seconds;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::time(nullptr) > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    usleep(500);
  }
  if (status != -1) {
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(out_fd);
  close(err_fd);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

std::vector<std::string> tool_command(const char* env_name,
                                      const std::string& built_path,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  const char* wrapper = std::getenv("CRID_WRAPPER");
  if (wrapper && *wrapper) argv.push_back(wrapper);
  const char* program = std::getenv(env_name);
  argv.push_back(program && *program ? program : built_path);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}
