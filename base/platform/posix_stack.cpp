// The work thread with a chosen stack size, and threads working beside it.
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include "base/platform/host.h"

namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

struct background_call {
  void (*work)(void*);
  void* argument;
};

void* run_background(void* p) {
  auto* call = static_cast<background_call*>(p);
  call->work(call->argument);
  delete call;
  return nullptr;
}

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

#if defined(__SANITIZE_THREAD__)
// The reader of directories ahead is never joined when the run ends
// (`end_process` leaves at once), which is no leak worth a report.
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }
#endif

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

bool start_background_thread(void (*work)(void*), void* argument, background_thread& out) {
  // The new thread inherits the mask in force while it is made.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  auto* call = new background_call{work, argument};
  pthread_t thread;
  bool made = pthread_create(&thread, nullptr, run_background, call) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!made) {
    delete call;
    return false;
  }
  out.handle = std::uintptr_t(thread);
  out.running = true;
  return true;
}

void join_background_thread(background_thread& thread) {
  if (!thread.running) return;
  pthread_join(pthread_t(thread.handle), nullptr);
  thread.running = false;
}

unsigned usable_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n > 0 ? unsigned(n) : 1u;
}

}  // namespace platform
