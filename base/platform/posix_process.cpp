// POSIX processes for the host interface: vfork and exec (posix_spawn
// under the sanitizers), so that starting a command never copies the page
// tables of a large make process.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/platform/host.h"
#include "base/platform/posix_vfork_child.h"

// The sanitizers' run-times start a vfork child as a fork (its writes never
// reach the parent) or watch its stack: under them, posix_spawn.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAV_SPAWN_BY_VFORK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAV_SPAWN_BY_VFORK 0
#endif
#endif
#if !defined(TAV_SPAWN_BY_VFORK) && defined(__linux__)
#define TAV_SPAWN_BY_VFORK 1
#endif
#ifndef TAV_SPAWN_BY_VFORK
#define TAV_SPAWN_BY_VFORK 0
#endif

namespace platform {

namespace {

// `in` < -1 stands for /dev/null.
struct spawn_request {
  const char* path;
  char* const* argv;
  char* const* envp;
  int in, out, err;
  const std::vector<int>* inherited;
  bool lead_group;
};

#if TAV_SPAWN_BY_VFORK
// The child's half, on the parent's stack and in its memory until the exec:
// system calls only, and the one word it may write is the error.
[[gnu::noinline]] long vfork_and_exec(const spawn_request& r, const sigset_t& caller_mask) {
  volatile int child_error = 0;
  pid_t pid = ::vfork();
  if (pid == 0) {
    int error = 0;
    if (r.lead_group && ::setpgid(0, 0) != 0) error = errno;
    if (!error && r.in < -1) {
      int fd = ::open("/dev/null", O_RDONLY);
      if (fd < 0) error = errno;
      else if (fd != 0 && (::dup2(fd, 0) < 0 || ::close(fd) != 0)) error = errno;
    } else if (!error && r.in > 0 && ::dup2(r.in, 0) < 0) {
      error = errno;
    }
    if (!error && r.out >= 0 && r.out != 1 && ::dup2(r.out, 1) < 0) error = errno;
    if (!error && r.err >= 0 && r.err != 2 && ::dup2(r.err, 2) < 0) error = errno;
    // A descriptor handed on keeps its number and loses close-on-exec.
    if (r.inherited)
      for (int fd : *r.inherited)
        if (!error && ::fcntl(fd, F_SETFD, 0) != 0) error = errno;
    if (!error) {
      // The program starts with no signal blocked; one let in before the
      // exec meets a handler that knows it is in the child.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(r.path, r.argv, r.envp);
      error = errno;
      ::sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
    }
    child_error = error;
    ::_exit(127);
  }
  if (pid < 0) return -errno;
  if (child_error != 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -child_error;
  }
  return long(pid);
}
#endif

long spawn(const char* path, char* const* argv, char* const* envp, int in, int out, int err = -1,
           const std::vector<int>* inherited = nullptr) {
#if TAV_SPAWN_BY_VFORK
  // The parent is held until the child has exec'd; glibc's posix_spawn
  // spends that time putting every one of the 64 signals back to its
  // default (two calls each), a vfork child none.
  spawn_request r{path, argv, envp, in, out, err, inherited, children_lead_groups()};
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  vfork_parent = ::getpid();
  long pid = vfork_and_exec(r, old);
  vfork_parent = 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return pid;
#else
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return -rc;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -rc;
  }
  int rc = 0;
  if (in < -1) rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  else if (in >= 0 && in != 0) rc = posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (rc == 0 && out >= 0 && out != 1) rc = posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (rc == 0 && err >= 0 && err != 2) rc = posix_spawn_file_actions_adddup2(&actions, err, 2);
  // A descriptor put onto itself loses close-on-exec in the child only.
  if (inherited)
    for (int fd : *inherited)
      if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, fd, fd);
  // Caught signals are reset by the exec itself; ignores inherited from our
  // own parent (nohup) stay, as they would for any program it starts.
  sigset_t empty;
  sigemptyset(&empty);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &empty);
  short flags = POSIX_SPAWN_SETSIGMASK;
  if (rc == 0 && children_lead_groups()) {
    rc = posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, flags);
  pid_t pid = 0;
  if (rc == 0) rc = posix_spawn(&pid, path, &actions, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -rc;
  return long(pid);
#endif
}

}  // namespace

long spawn_process(const char* path, char* const* argv, char* const* envp, bool gets_stdin,
                   int out, int err, const std::vector<int>* inherited) {
  return spawn(path, argv, envp, gets_stdin ? -1 : -2, out, err, inherited);
}

long spawn_process_with(const char* path, char* const* argv, char* const* envp, int in, int out) {
  return spawn(path, argv, envp, in < 0 ? -1 : in, out);
}

namespace {

// SIGCHLD must be caught (not at its default, which discards it) for
// sigsuspend to wake when a child ends.
void note_child(int) {}

void catch_child_signal() {
  static bool installed = false;
  if (installed) return;
  struct sigaction act{};
  act.sa_handler = note_child;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  sigaction(SIGCHLD, &act, nullptr);
  installed = true;
}

// The signals a blocking call must wake for, blocked while the caller looks
// at the recorded signal and released only inside the sleep (sigsuspend,
// ppoll), so a delivery cannot fall between the look and the sleep.
class watched_signals {
 public:
  watched_signals() {
    sigemptyset(&watched_);
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&watched_, sig);
    pthread_sigmask(SIG_BLOCK, &watched_, &old_);
    sleeping_ = old_;
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigdelset(&sleeping_, sig);
  }
  ~watched_signals() {
    int error = errno;
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    errno = error;
  }
  const sigset_t* sleeping() const { return &sleeping_; }

 private:
  sigset_t watched_, old_, sleeping_;
};

}  // namespace

// A plain blocking waitpid would miss an interrupt that arrives between the
// caller's last look at the recorded signal and the call, and then wait for
// the child to end by itself.
long wait_for_child(int& wait_status, bool block) {
  if (!block) return long(::waitpid(-1, &wait_status, WNOHANG));
  return wait_for_child_or_input(wait_status, -1);
}

// With no descriptor (-1) the wait sleeps for the child signal alone.
long wait_for_child_or_input(int& wait_status, int fd) {
  catch_child_signal();
  watched_signals signals;
  for (;;) {
    if (unacknowledged_signal()) {
      errno = EINTR;
      return -1;
    }
    pid_t pid = ::waitpid(-1, &wait_status, WNOHANG);
    if (pid != 0) return long(pid);
    pollfd watch{fd, POLLIN, 0};
    int n = ::ppoll(fd >= 0 ? &watch : nullptr, fd >= 0 ? 1 : 0, nullptr, signals.sleeping());
    if (n > 0) return 0;
    if (n < 0 && errno != EINTR) return -1;
  }
}

long wait_for_child_within(int& wait_status, int milliseconds) {
  catch_child_signal();
  watched_signals signals;
  timespec limit{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
  for (int round = 0; round < 2; ++round) {
    if (unacknowledged_signal()) {
      errno = EINTR;
      return -1;
    }
    pid_t pid = ::waitpid(-1, &wait_status, WNOHANG);
    if (pid != 0 || round == 1) return long(pid);
    ::ppoll(nullptr, 0, &limit, signals.sleeping());
  }
  return 0;
}

long read_watching_signals(int fd, char* buffer, std::size_t size) {
  watched_signals signals;
  for (;;) {
    if (unacknowledged_signal()) {
      errno = EINTR;
      return -1;
    }
    pollfd watch{fd, POLLIN, 0};
    if (::ppoll(&watch, 1, nullptr, signals.sleeping()) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    long n = long(::read(fd, buffer, size));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Asked before every command; the stack limit it follows is set before we
// start and never by us.
std::size_t argument_space_limit() {
  static const std::size_t space = [] {
    long limit = ::sysconf(_SC_ARG_MAX);
    return limit > 0 ? std::size_t(limit) : std::size_t(128 * 1024);
  }();
  return space;
}

std::size_t argument_string_limit() {
#ifdef __linux__
  // MAX_ARG_STRLEN: 32 pages, whatever the stack limit allows in all.
  long page = ::sysconf(_SC_PAGESIZE);
  return std::size_t(page > 0 ? page : 4096) * 32;
#else
  return argument_space_limit();
#endif
}

int replace_image(const char* path, char* const* argv, char* const* envp) {
  ::execve(path, argv, envp);
  return errno;
}

bool wait_for_process(long pid, int& wait_status) {
  while (::waitpid(pid_t(pid), &wait_status, 0) < 0)
    if (errno != EINTR) return false;
  return true;
}

int exit_code_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

process_end decode_wait_status(int wait_status) {
  process_end end;
  if (WIFEXITED(wait_status)) {
    end.exit_code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    end.signal = WTERMSIG(wait_status);
    end.core_dumped = WCOREDUMP(wait_status) != 0;
  }
  return end;
}

bool ended_by_signal(int wait_status, int sig) { return WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == sig; }

bool kill_process(long pid, int sig) { return ::kill(pid_t(pid), sig) == 0; }

}  // namespace platform

namespace platform {

volatile pid_t vfork_parent = 0;

}  // namespace platform
