// The rules for writing to a descriptor entry of procfs (PID/fd/N or
// PID/task/TID/fd/N, however reached: /dev/stdout, /dev/fd/N,
// /proc/self/fd/N, a link to one): it is written through, never replaced.
#ifndef CRID_RECORD_PROC_DESCRIPTOR_H_
#define CRID_RECORD_PROC_DESCRIPTOR_H_

class Walk;

// A descriptor to write through, or why there is none.
struct DescriptorEntry {
  int fd = -1;
  bool owned = false;        // fd was opened here; the caller closes it.
  int error = 0;             // An errno where there is no fd,
  const char* reason = nullptr;  // and, where set, the words for it.
};

// Opens the entry that `walk` stands at (Walk::at_descriptor): one of this
// process is its descriptor as it is, nothing truncated, its offset and
// append mode kept; one of another process is opened without truncation
// and appended to, and only where what it leads to is a file that the
// process's owner may write, so that the caller's rights add nothing to
// theirs. Either only where that descriptor is open for writing.
DescriptorEntry open_descriptor_entry(const Walk& walk);

#endif  // CRID_RECORD_PROC_DESCRIPTOR_H_
