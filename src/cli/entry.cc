/*
 * Checks that the path exists, reads it into a record and calls the record's member `write` to
 * deliver the text. Trouble arrives in two ways: as an exception, or as false from `write` with
 * the reason in errno. Both end in fail(), whose status becomes the run's.
 */
#include "cli/entry.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "cli/exit_status.h"
#include "present/german.h"
#include "present/output.h"

namespace {

// Writes "tool: subject: message" as one line to standard error.
int fail(const char* tool, const std::string& subject,
         const std::string& message) {
  write_all(STDERR_FILENO,
            std::string(tool) + ": " + subject + ": " + message + "\n");
  return kExitFailure;
}

}  // namespace

int run_entry(const char* tool, int argc, char** argv, CridWriter write,
              const std::string& output_path) {
  CridRecord record;
  if (argc < 2) return kExitNoArgument;
  const std::string path = argv[1];
  if (::access(path.c_str(), F_OK) != 0) {
    write_all(STDOUT_FILENO,
              german::kNotFoundBefore + path + german::kNotFoundAfter);
    return kExitNotFound;
  }
  try {
    record.read_crid_file(path);
    if (!(record.*write)(output_path)) {
      // Taken before the strings for fail() are built, since allocating may change errno.
      const int error = errno;
      return fail(tool, output_path.empty() ? "standard output" : output_path,
                  std::strerror(error));
    }
  } catch (const std::bad_alloc&) {
    // Must precede std::exception, its base, which would otherwise catch it.
    return fail(tool, path, "out of memory");
  } catch (const std::exception& e) {
    return fail(tool, path, e.what());
  }
  return kExitDone;
}
