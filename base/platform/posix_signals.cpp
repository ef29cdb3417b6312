// POSIX signal recording for the host interface.
#include <csignal>

#include "base/platform/host.h"

namespace {

volatile std::sig_atomic_t last_signal = 0;
volatile std::sig_atomic_t signal_count = 0;

// Only records: nothing else a handler may do is safe while the main flow
// is inside the file table, the allocator or the standard streams.
void record(int sig) {
  last_signal = sig;
  signal_count = signal_count + 1;
}

}  // namespace

namespace platform {

void install_signal_recorder(int sig) {
  struct sigaction old{};
  struct sigaction act{};
  act.sa_handler = record;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESETHAND;
  sigaction(sig, &act, &old);
  if (old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
}

int recorded_signal() { return last_signal; }

int recorded_signal_count() { return signal_count; }

void restore_default_signal(int sig) {
  struct sigaction act{};
  act.sa_handler = SIG_DFL;
  sigemptyset(&act.sa_mask);
  sigaction(sig, &act, nullptr);
}

}  // namespace platform
