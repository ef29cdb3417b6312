// The work thread with a chosen stack size.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include "base/platform/host.h"

namespace {

struct work_call {
  int (*work)(void*);
  void* argument;
  int result;
  sigset_t mask;  // the caller's signal mask, for the work thread
};

// Signals must reach the thread that works, so that its blocking calls
// return EINTR: the waiting thread blocks them all.
void* run_work(void* p) {
  auto* call = static_cast<work_call*>(p);
  pthread_sigmask(SIG_SETMASK, &call->mask, nullptr);
  call->result = call->work(call->argument);
  return nullptr;
}

}  // namespace

namespace platform {

int run_on_large_stack(int (*work)(void*), void* argument, std::size_t stack_bytes) {
  work_call call{work, argument, 0, {}};
  // One thread allocates, so one arena: the main one grows in large steps,
  // where a thread's own arena grows a page or so per system call.
  mallopt(M_ARENA_MAX, 1);
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0) return work(argument);
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &call.mask);
  // Under a limit on address space (ulimit -v) the full size may not fit:
  // half as much is still far more than the usual main stack.
  constexpr std::size_t smallest_worth_a_thread = std::size_t(16) << 20;
  bool made = false;
  for (std::size_t size = stack_bytes; !made && size >= smallest_worth_a_thread; size /= 2)
    made = pthread_attr_setstacksize(&attr, size) == 0 &&
           pthread_create(&thread, &attr, run_work, &call) == 0;
  pthread_attr_destroy(&attr);
  if (!made) {
    pthread_sigmask(SIG_SETMASK, &call.mask, nullptr);
    return work(argument);
  }
  pthread_join(thread, nullptr);
  return call.result;
}

}  // namespace platform
