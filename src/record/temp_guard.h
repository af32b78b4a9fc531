// The signal guard of a temporary file: while a new file is written, a
// signal that would end the process removes it first, so that no
// half-written file is left behind.
#ifndef CRID_RECORD_TEMP_GUARD_H_
#define CRID_RECORD_TEMP_GUARD_H_

#include <signal.h>

#include <cstddef>
#include <string>

// How many temporary files may exist at once: each watched one holds one
// of this many fixed places, which a signal handler can read.
constexpr std::size_t kMostTempFiles = 256;

// While it lives, the ending signals remove its temporary file first,
// and those of every other guard. Signals that the caller ignores stay
// ignored. The handlers run without SA_RESTART; they end the process, so no
// call they interrupt goes on.
class TempGuard {
 public:
  // Blocks the ending signals while the file is made and named.
  TempGuard();
  // Gives back the handlers (with the last guard) and the caller's mask.
  ~TempGuard();
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;

  // Called with the name once the file exists: the handlers take over and
  // the signals are let through. Fewer than kMostTempFiles guards watch at
  // once (a Batch holds fewer), so there is always a place for it.
  void watch(int folder, const std::string& temp);
  // Blocks the signals again for the last step (rename or unlink), which
  // the caller does before the guard goes.
  void settle();

 private:
  sigset_t ending_, before_;
  std::size_t slot_ = kMostTempFiles;  // Its place, once it watches.
};

#endif  // CRID_RECORD_TEMP_GUARD_H_
