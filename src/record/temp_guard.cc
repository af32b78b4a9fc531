#include "record/temp_guard.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The signals whose default action ends the process and that a process
// may catch: the standard ones (no two of these names share a number),
// then the real-time ones.
struct EndingSignals {
  static constexpr std::size_t kMost = 192;
  int numbers[kMost];
  std::size_t count = 0;
  EndingSignals() {
    static const int kFixed[] = {
        SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,
        SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU, SIGXFSZ,
        SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
#ifdef SIGEMT
        SIGEMT,
#endif
    };
    for (const int s : kFixed) add(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) add(s);
  }
  void add(int s) {
    if (count < kMost) numbers[count++] = s;
  }
};

const EndingSignals& ending() {
  static const EndingSignals signals;
  return signals;
}

// The temporary files that exist now, for the signal handler: each its
// held folder and its name, in fixed slots, as the handler may not
// allocate. Slots are taken and given back with the signals blocked.
struct PendingTemp {
  volatile sig_atomic_t used;
  int folder;
  char name[64];
};
PendingTemp pending[kMostTempFiles];
std::size_t guards_alive = 0;  // Guards with a slot; the handlers stand while any has.

// The handlers, and what they replace, while any guard has a slot.
struct sigaction old_actions[EndingSignals::kMost];
bool installed[EndingSignals::kMost];

// Removes the temporary files, then ends the process by the same signal,
// so that the caller sees the status it would have seen. The signal is
// blocked while the handler runs, so it ends the process on return.
extern "C" void remove_temp_and_end(int signal_number) {
  for (PendingTemp& p : pending) {
    if (p.used) ::unlinkat(p.folder, p.name, 0);
    p.used = 0;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
}

// Puts the handler in for every ending signal that the caller does not
// ignore, each with `mask` blocked while it runs.
void install(const sigset_t& mask) {
  // A stack of its own, so that the handler runs after the stack ran out.
  static char stack[64 * 1024];
  static bool stack_set = false;
  if (!stack_set) {
    stack_t alternate {};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    stack_set = ::sigaltstack(&alternate, nullptr) == 0;
  }
  struct sigaction handler {};
  handler.sa_handler = remove_temp_and_end;
  handler.sa_flags = SA_ONSTACK;
  handler.sa_mask = mask;
  const EndingSignals& e = ending();
  for (std::size_t k = 0; k < e.count; ++k) {
    installed[k] = ::sigaction(e.numbers[k], nullptr, &old_actions[k]) == 0 &&
                   old_actions[k].sa_handler != SIG_IGN &&
                   ::sigaction(e.numbers[k], &handler, nullptr) == 0;
  }
}

// Gives back what install() replaced.
void restore() {
  const EndingSignals& e = ending();
  for (std::size_t k = 0; k < e.count; ++k) {
    if (installed[k]) ::sigaction(e.numbers[k], &old_actions[k], nullptr);
    installed[k] = false;
  }
}

}  // namespace

TempGuard::TempGuard() {
  sigemptyset(&ending_);
  const EndingSignals& e = ending();
  for (std::size_t k = 0; k < e.count; ++k) sigaddset(&ending_, e.numbers[k]);
  ::sigprocmask(SIG_BLOCK, &ending_, &before_);
}

void TempGuard::watch(int folder, const std::string& temp) {
  for (slot_ = 0; slot_ < kMostTempFiles && pending[slot_].used; ++slot_) {
  }
  // Were every slot taken, the file would go unwatched; the header's bound
  // keeps one free.
  if (slot_ < kMostTempFiles) {
    PendingTemp& p = pending[slot_];
    std::memcpy(p.name, temp.c_str(), std::min(temp.size() + 1, sizeof p.name));
    p.name[sizeof p.name - 1] = '\0';
    p.folder = folder;
    p.used = 1;
    if (guards_alive++ == 0) install(ending_);
  }
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void TempGuard::settle() { ::sigprocmask(SIG_BLOCK, &ending_, nullptr); }

TempGuard::~TempGuard() {
  ::sigprocmask(SIG_BLOCK, &ending_, nullptr);
  if (slot_ < kMostTempFiles) {
    pending[slot_].used = 0;
    if (--guards_alive == 0) restore();
  }
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}
