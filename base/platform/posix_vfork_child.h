// A child started by vfork shares the make's memory until it runs its
// program, and it lets signals in just before the exec: a handler of ours
// that runs then runs in the child, on the make's data. Each handler asks
// first and, in the child, lets the signal take its default action, as it
// would a moment later in the program; the child resets no handler itself.
#pragma once

#include <signal.h>
#include <unistd.h>

namespace platform {

// The pid of the process that is inside vfork, or 0. The parent holds every
// signal meanwhile, and its other threads share its pid.
extern volatile pid_t vfork_parent;

inline bool in_vfork_child() {
  pid_t parent = vfork_parent;
  return parent != 0 && ::getpid() != parent;
}

// In the child: the signal's default action, once the handler returns.
inline void take_default_action(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  ::kill(::getpid(), sig);
}

}  // namespace platform
