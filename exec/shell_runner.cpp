#include "exec/shell_runner.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/fatal_signal.h"
#include "base/messages.h"
#include "base/platform/host.h"
#include "exec/command_line.h"
#include "exec/dos/launch.h"
#include "language/shell_command.h"
#include "language/variables.h"

namespace {

// Everything the child writes until it (and whatever inherited the pipe)
// closes it; false when a recorded signal cut the reading short.
bool read_to_end(int fd, std::string& out) {
  char buffer[4096];
  for (;;) {
    long n = platform::read_watching_signals(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, std::size_t(n));
    } else if (n == 0) {
      return true;
    } else if (errno == EINTR) {
      if (pending_fatal_signal()) return false;
    } else {
      return true;  // what was read stands
    }
  }
}

// Why `program` did not start, told as for a target's command.
void report_not_started(const started_program& p, const std::string& program) {
  if (p.result == 2) report_error("%s: Command not found", program.c_str());
  else if (p.result == -1 && (errno == EAGAIN || errno == ENOMEM)) report_system_error("vfork", "");
  // Otherwise the launch said why.
}

}  // namespace

std::string run_shell_command(std::string_view command) {
  std::string text(command);
  // The variables in force where the call is expanded: a target's own
  // SHELL within its commands.
  bool shell_text = false;
  std::vector<std::string> argv = build_command_argv(text.c_str(), nullptr, nullptr, nullptr, &shell_text);
  if (argv.empty()) return {};
  int fds[2];
  if (!platform::make_pipe(fds)) {
    report_system_error("pipe", "");
    return {};
  }
  std::fflush(stdout);
  std::fflush(stderr);
  char** environment = make_child_environment(nullptr);
  child_streams streams;
  streams.output = fds[1];
  started_program p = start_command(
      shell_text ? command_form::shell_text : command_form::program, argv, environment, streams);
  int spawn_error = errno;
  free_child_environment(environment);
  platform::close_descriptor(fds[1]);
  std::string output;
  if (p.result != 0) {
    platform::close_descriptor(fds[0]);
    errno = spawn_error;
    report_not_started(p, argv[0]);
    return {};
  }
  bool complete = read_to_end(fds[0], output);
  platform::close_descriptor(fds[0]);
  if (!complete) platform::kill_process(p.pid, pending_fatal_signal());
  int status = 0;
  platform::wait_for_process(p.pid, status);
  program_ended(p);
  check_fatal_signal();
  return output;
}

void install_shell_runner() { set_shell_command_runner(run_shell_command); }
