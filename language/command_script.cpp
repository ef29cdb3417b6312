#include "exec/command_script.h"

#include <cctype>
#include <csignal>
#include <cstdio>

#include "driver/driver.h"
#include "driver/platform/host.h"
#include "exec/jobs.h"
#include "language/file_table.h"

namespace {

volatile std::sig_atomic_t recorded_signal = 0;

// Only records: nothing else a handler may do is safe while the main flow
// is inside the file table, the allocator or the standard streams.
void on_fatal_signal(int sig) { recorded_signal = sig; }

void install_one(int sig) {
  struct sigaction old{};
  struct sigaction act{};
  act.sa_handler = on_fatal_signal;
  sigemptyset(&act.sa_mask);
  // No SA_RESTART: a blocking call returns so that the main flow acts on the
  // signal. SA_RESETHAND: a second signal of the kind ends the run at once,
  // even where the main flow is not yet looking.
  act.sa_flags = SA_RESETHAND;
  sigaction(sig, &act, &old);
  if (old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
}

}  // namespace

void install_fatal_signal_handlers() {
  install_one(SIGINT);
  install_one(SIGTERM);
}

int pending_fatal_signal() { return recorded_signal; }

void check_fatal_signal() {
  static bool acting = false;
  int sig = recorded_signal;
  if (sig == 0 || acting) return;
  acting = true;
  std::signal(sig, SIG_DFL);
  while (child_count > 0) reap_children(true, false);
  delete_intermediates(true);
  driver::remove_stdin_makefiles();
  std::fflush(stdout);
  std::fputs("Abnormal program termination\n", stderr);
  platform::end_process(3);
}

void dump_script(const command_script* script) {
  std::fputs("#  commands to execute", stdout);
  if (!script->makefile_name)
    std::fputs(" (built-in):\n", stdout);
  else
    std::printf(" (from `%s', line %lu):\n", script->makefile_name, script->line_number);
  const char* p = script->text ? script->text : "";
  for (;;) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && *end != '\n') ++end;
    std::printf("\t%.*s\n", int(end - p), p);
    p = end;
  }
}
