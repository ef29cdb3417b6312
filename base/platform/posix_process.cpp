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

namespace {

// `in` < -1 stands for /dev/null.
long spawn(const char* path, char* const* argv, char* const* envp, int in, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return -errno;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -errno;
  }
  if (in < -1)
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  else if (in >= 0 && in != 0)
    posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0 && out != 1) posix_spawn_file_actions_adddup2(&actions, out, 1);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path, &actions, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -rc;
  return long(pid);
}

}  // namespace

long spawn_process(const char* path, char* const* argv, char* const* envp, bool gets_stdin) {
  return spawn(path, argv, envp, gets_stdin ? -1 : -2, -1);
}

long spawn_process_with(const char* path, char* const* argv, char* const* envp, int in, int out) {
  return spawn(path, argv, envp, in < 0 ? -1 : in, out);
}

long wait_for_child(int& wait_status, bool block) {
  pid_t pid = ::waitpid(-1, &wait_status, block ? 0 : WNOHANG);
  return long(pid);
}

bool wait_for_process(long pid, int& wait_status) {
  while (::waitpid(pid_t(pid), &wait_status, 0) < 0)
    if (errno != EINTR) return false;
  return true;
}

int exit_code_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

bool ended_by_signal(int wait_status, int sig) {
  return WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == sig;
}

bool kill_process(long pid, int sig) { return ::kill(pid_t(pid), sig) == 0; }

}  // namespace platform
