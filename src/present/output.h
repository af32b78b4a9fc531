// Where a rendered text goes.
#ifndef CRID_PRESENT_OUTPUT_H_
#define CRID_PRESENT_OUTPUT_H_

#include <string>

// Writes `text` to the file `output_path`, created with mode 0666 less the
// umask or truncated, and closes it; or, when `output_path` is empty, writes
// `text` and one more line feed to standard output. Returns whether every
// byte was written and the file closed; on failure errno says why.
bool deliver(const std::string& text, const std::string& output_path);

// Writes all of `text` to the file descriptor `fd`, retrying short writes.
bool write_all(int fd, const std::string& text);

#endif  // CRID_PRESENT_OUTPUT_H_
