// The floor for running commands: start a program and wait for it, COUNT
// times (JOBS at once), with ARG as its one argument when given (a command
// `true $@` has one, and some programs do more work with one). By default
// through posix_spawn; with --vfork by vfork and execve alone, which is the
// least a parent can do to start a program.
//   spawn_floor [--vfork] PROGRAM COUNT [JOBS [ARG]]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  const bool use_vfork = argc > 1 && std::strcmp(argv[1], "--vfork") == 0;
  const int first = use_vfork ? 2 : 1;
  const int args = argc - first + 1;
  if (args < 3) {
    std::fprintf(stderr, "usage: spawn_floor [--vfork] PROGRAM COUNT [JOBS [ARG]]\n");
    return 2;
  }
  char* const program = argv[first];
  const long count = std::atol(argv[first + 1]);
  const long jobs = args > 3 ? std::atol(argv[first + 2]) : 1;
  char* child_argv[] = {program, args > 4 ? argv[first + 3] : nullptr, nullptr};
  long started = 0, running = 0;
  while (started < count || running > 0) {
    while (started < count && running < jobs) {
      pid_t pid;
      if (use_vfork) {
        pid = vfork();
        if (pid == 0) {
          execve(program, child_argv, environ);
          _exit(127);
        }
        if (pid < 0) return 1;
      } else if (posix_spawn(&pid, program, nullptr, nullptr, child_argv, environ) != 0) {
        return 1;
      }
      ++started;
      ++running;
    }
    int status;
    if (wait(&status) > 0) --running;
  }
  return 0;
}
