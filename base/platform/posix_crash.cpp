// The clean-up before a signal that the run does not record ends it.
#include <signal.h>
#include <unistd.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TAV_HAS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define TAV_HAS_SANITIZER 1
#endif
#endif
#ifdef TAV_HAS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

#include "base/platform/host.h"
#include "base/platform/posix_vfork_child.h"

namespace {

void (*crash_cleanup)() = nullptr;

constexpr int crash_signals[] = {SIGSEGV, SIGBUS,    SIGILL,    SIGFPE,  SIGABRT,
                                 SIGSYS,  SIGTRAP,   SIGPIPE,   SIGXCPU, SIGXFSZ,
                                 SIGALRM, SIGVTALRM, SIGPROF,   SIGUSR1, SIGUSR2};
constexpr int highest_signal = 64;
struct sigaction previous[highest_signal + 1];

// The handler may run because the stack ran out: it gets one of its own.
alignas(16) char alternate_stack[256 * 1024];

void run_cleanup_once() {
  void (*cleanup)() = crash_cleanup;
  crash_cleanup = nullptr;
  if (cleanup) cleanup();
}

void on_crash(int sig, siginfo_t* info, void*) {
  // The clean-up is the make's, never a vfork child's.
  if (platform::in_vfork_child()) return platform::take_default_action(sig);
  run_cleanup_once();
  sigaction(sig, &previous[sig], nullptr);
  // A fault comes back when the instruction runs again, now to the previous
  // action (the default, or a sanitizer's report); a sent signal is sent
  // again and arrives once this handler returns.
  bool fault = info && info->si_code > 0 &&
               (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE);
  if (!fault) raise(sig);
}

#ifdef TAV_HAS_SANITIZER
void on_sanitizer_death() { run_cleanup_once(); }
#endif

}  // namespace

namespace platform {

void remove_file_at_once(const char* path) { ::unlink(path); }

void install_crash_cleanup(void (*cleanup)()) {
  crash_cleanup = cleanup;
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  for (int sig : crash_signals) {
    struct sigaction act{};
    act.sa_sigaction = on_crash;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_SIGINFO | SA_ONSTACK;
    if (sigaction(sig, &act, &previous[sig]) != 0) continue;
    if (previous[sig].sa_handler == SIG_IGN) sigaction(sig, &previous[sig], nullptr);
  }
#ifdef TAV_HAS_SANITIZER
  __sanitizer_set_death_callback(on_sanitizer_death);
#endif
}

}  // namespace platform
