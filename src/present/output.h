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
// file in the same folder, which is renamed over `path` once complete.
// - A path that names one of the process's open descriptors (/dev/stdout,
//   /dev/fd/N, /proc/self/fd/N, or a link that leads to one) is written
//   through that descriptor as it is: nothing truncated, its offset and
//   append mode kept.
// - Symbolic links are followed, up to 40, and the file at the end is
//   replaced. In a folder that is sticky and writable by others (/tmp), a
//   link is followed and an existing file replaced only when it belongs to
//   the caller or to the folder's owner; otherwise EACCES.
// - A replaced file keeps its permission bits and, outside such a folder,
//   its owner and group where the caller may give them; a new one gets
//   0666 less the umask.
// - A path that exists and is not a regular file (a FIFO, a terminal), or
//   is in /proc, is written to directly.
// - SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary file before
//   they end the process.
// Returns false, with errno set and any earlier file as it was, when the
// text could not be delivered.
bool replace_file(const std::string& path, const std::string& text);

// Writes all of `text` to the file descriptor `fd`, sending the rest after
// a short write.
bool write_all(int fd, const std::string& text);

#endif  // CRID_PRESENT_OUTPUT_H_
