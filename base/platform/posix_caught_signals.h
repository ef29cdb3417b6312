// The signals TAV Make caught with a handler of its own. A child started by
// vfork shares the make's memory until it runs its program, so it puts
// exactly these back to their defaults before it lets any signal in; the
// signals the make ignores stay ignored, as exec leaves them.
#pragma once

#include <signal.h>

namespace platform {

void note_caught_signal(int sig);
const sigset_t& caught_signals();

}  // namespace platform
