#include "base/run_end.h"

#include "base/platform/host.h"

namespace {
run_end_action registered = nullptr;
}

void set_run_end_action(run_end_action action) { registered = action; }

void end_run(int status) {
  if (registered) registered(status);
  // The action must not return; if it does, end anyway.
  platform::end_process(status);
}
