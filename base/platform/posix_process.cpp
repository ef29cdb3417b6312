// POSIX processes for the host interface: posix_spawn, so that starting a
// command never copies the page tables of a large make process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/platform/host.h"

namespace platform {

long spawn_process(const char* path, char* const* argv, char* const* envp, bool gets_stdin) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return -rc;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -rc;
  }
  int rc = gets_stdin ? 0 : posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Caught signals are reset by the exec itself; ignores inherited from our
  // own parent (nohup) stay, as they would for any program it starts.
  sigset_t empty;
  sigemptyset(&empty);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &empty);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  if (rc == 0) rc = posix_spawn(&pid, path, &actions, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -rc;
  return long(pid);
}

long wait_for_child(int& wait_status, bool block) {
  static int signals_seen = 0;
  int signals = recorded_signal_count();
  if (block && signals != signals_seen) {
    signals_seen = signals;
    errno = EINTR;
    return -1;
  }
  pid_t pid = ::waitpid(-1, &wait_status, block ? 0 : WNOHANG);
  if (pid < 0 && errno == EINTR) signals_seen = recorded_signal_count();
  return long(pid);
}

std::size_t argument_space_limit() {
  long limit = ::sysconf(_SC_ARG_MAX);
  return limit > 0 ? std::size_t(limit) : std::size_t(128 * 1024);
}

int replace_image(const char* path, char* const* argv, char* const* envp) {
  ::execve(path, argv, envp);
  return errno;
}

bool kill_process(long pid, int sig) { return ::kill(pid_t(pid), sig) == 0; }

}  // namespace platform
