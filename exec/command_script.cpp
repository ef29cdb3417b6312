/*
 * Keeps the last SIGINT or SIGTERM in a flag that the rest of the program polls, and prints a
 * command script for a listing. The handler only stores the number; acting on it is left to the
 * poller.
 */
#include "exec/command_script.h"

#include <cctype>
#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t recorded_signal = 0;

void on_fatal_signal(int sig) { recorded_signal = sig; }

void install_one(int sig) {
  struct sigaction old{};
  struct sigaction act{};
  act.sa_handler = on_fatal_signal;
  sigemptyset(&act.sa_mask);
  act.sa_flags = 0;  // no SA_RESTART: a blocking wait returns to act on it
  sigaction(sig, &act, &old);
  // A signal that was ignored at startup, as under nohup, goes back to being ignored.
  if (old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
}

}  // namespace

void install_fatal_signal_handlers() {
  install_one(SIGINT);
  install_one(SIGTERM);
}

int pending_fatal_signal() { return recorded_signal; }

void dump_script(const command_script* script) {
  std::fputs("#  commands to execute", stdout);
  if (!script->makefile_name)
    std::fputs(" (built-in):\n", stdout);
  else
    std::printf(" (from `%s', line %lu):\n", script->makefile_name, script->line_number);
  const char* p = script->text ? script->text : "";
  // Leading white space, newlines included, is skipped before each line, so blank lines vanish
  // from the listing.
  for (;;) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && *end != '\n') ++end;
    std::printf("\t%.*s\n", int(end - p), p);
    p = end;
  }
}
