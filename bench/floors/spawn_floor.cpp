// The floor for running commands: posix_spawn a program and wait for it,
// COUNT times (JOBS at once), with ARG as its one argument when given (a
// command `true $@` has one, and some programs do more work with one).
//   spawn_floor PROGRAM COUNT [JOBS [ARG]]
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: spawn_floor PROGRAM COUNT [JOBS [ARG]]\n");
    return 2;
  }
  long count = std::atol(argv[2]);
  long jobs = argc > 3 ? std::atol(argv[3]) : 1;
  char* child_argv[] = {argv[1], argc > 4 ? argv[4] : nullptr, nullptr};
  long started = 0, running = 0;
  while (started < count || running > 0) {
    while (started < count && running < jobs) {
      pid_t pid;
      if (posix_spawn(&pid, argv[1], nullptr, nullptr, child_argv, environ) != 0) return 1;
      ++started;
      ++running;
    }
    int status;
    if (wait(&status) > 0) --running;
  }
  return 0;
}
