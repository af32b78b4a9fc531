// Where a rendered text goes.
#ifndef CRID_PRESENT_OUTPUT_H_
#define CRID_PRESENT_OUTPUT_H_

#include <string>

// Writes `text` and one more line feed to standard output when
// `output_path` is empty; otherwise replaces the file `output_path` with
// `text` (replace_file). Returns whether all of it was delivered; on
// failure errno says why.
bool deliver(const std::string& text, const std::string& output_path);

// Replaces the file at `path` whole or not at all: `text` goes to a new
// file in the same folder, which is renamed over `path` once complete. A
// symbolic link is followed, and the file it names is replaced. A replaced
// file keeps its permission bits; a new one gets 0666 less the umask. A
// path that exists and is not a regular file (a FIFO, a terminal,
// /dev/full), or is reached through /proc (/dev/stdout), is written to
// directly. Returns false, with errno set and any earlier file as it was,
// when the text could not be delivered.
bool replace_file(const std::string& path, const std::string& text);

// Writes all of `text` to the file descriptor `fd`, sending the rest after
// a short write.
bool write_all(int fd, const std::string& text);

#endif  // CRID_PRESENT_OUTPUT_H_
