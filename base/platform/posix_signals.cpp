// POSIX signal recording for the host interface.
#include <csignal>

#include "base/platform/host.h"
#include "base/platform/posix_vfork_child.h"

namespace {

volatile std::sig_atomic_t last_signal = 0;
// Deliveries so far, and how many of them the main flow has seen.
volatile std::sig_atomic_t deliveries = 0;
std::sig_atomic_t acknowledged = 0;

// Only records: nothing else a handler may do is safe while the main flow
// is inside the file table, the allocator or the standard streams. The first
// signal is the one the run ends for; later ones change nothing but the count.
void record(int sig) {
  if (platform::in_vfork_child()) return platform::take_default_action(sig);
  if (last_signal == 0) last_signal = sig;
  deliveries = deliveries + 1;
}

}  // namespace

namespace platform {

void install_signal_recorder(int sig) {
  struct sigaction old{};
  struct sigaction act{};
  act.sa_handler = record;
  sigemptyset(&act.sa_mask);
  // The handler stays: a second signal while the run cleans up after the
  // first must not kill it half-way.
  act.sa_flags = 0;
  if (sigaction(sig, &act, &old) != 0) return;
  if (old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
}

int recorded_signal() { return last_signal; }

bool unacknowledged_signal() { return deliveries != acknowledged; }

void acknowledge_signals() { acknowledged = deliveries; }

}  // namespace platform
