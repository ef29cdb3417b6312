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
}

const char* signal_description(int number) {
  if (number < 1 || number >= signal_table_size || !signal_descriptions[number])
    return "unknown signal";
  return signal_descriptions[number];
}
