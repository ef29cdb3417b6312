#include "base/fatal_signal.h"

#include <csignal>

#include "base/platform/host.h"

namespace {

fatal_signal_action registered = nullptr;
bool acting = false;

}  // namespace

void install_fatal_signal_handlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) platform::install_signal_recorder(sig);
}

int pending_fatal_signal() { return platform::recorded_signal(); }

void set_fatal_signal_action(fatal_signal_action action) { registered = action; }

void check_fatal_signal() {
  int sig = platform::recorded_signal();
  if (sig == 0) return;
  platform::acknowledge_signals();
  if (acting) return;
  // Signals that arrive from here on are only recorded, so the clean-up runs
  // to its end whatever else is sent.
  acting = true;
  if (registered) registered(sig);
  platform::end_process(3);
}
