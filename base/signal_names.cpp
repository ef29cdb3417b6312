#include "base/signal_names.h"

#include <csignal>

const char* signal_descriptions[signal_table_size];

void init_signal_names() {
  for (auto& d : signal_descriptions) d = "unknown signal";
  signal_descriptions[SIGINT] = "Interrupt";
  signal_descriptions[SIGILL] = "Illegal Instruction";
  signal_descriptions[SIGFPE] = "Floating point exception";
  signal_descriptions[SIGSEGV] = "Segmentation fault";
  signal_descriptions[SIGTERM] = "Terminated";
  signal_descriptions[SIGABRT] = "Aborted";
  // The other signals a POSIX host ends commands with; without them a
  // command killed by SIGKILL (the out-of-memory killer) or a broken pipe
  // would read "unknown signal".
  signal_descriptions[SIGHUP] = "Hangup";
  signal_descriptions[SIGQUIT] = "Quit";
  signal_descriptions[SIGTRAP] = "Trace/breakpoint trap";
  signal_descriptions[SIGBUS] = "Bus error";
  signal_descriptions[SIGKILL] = "Killed";
  signal_descriptions[SIGUSR1] = "User defined signal 1";
  signal_descriptions[SIGUSR2] = "User defined signal 2";
  signal_descriptions[SIGPIPE] = "Broken pipe";
  signal_descriptions[SIGALRM] = "Alarm clock";
  signal_descriptions[SIGXCPU] = "CPU time limit exceeded";
  signal_descriptions[SIGXFSZ] = "File size limit exceeded";
}

const char* signal_description(int number) {
  if (number < 1 || number >= signal_table_size || !signal_descriptions[number])
    return "unknown signal";
  return signal_descriptions[number];
}
