#include "exec/command_runner.h"

#include <cerrno>

#include "exec/dos/launch.h"

start_result host_command_runner::start(const command_spec& spec) {
  const std::vector<std::string>& argv = *spec.argv;
  started_program p = spec.shell_text
                          ? spawn_shell_command(argv, spec.environment, spec.shares_stdin)
                          : spawn_program(argv[0], argv, spec.environment, spec.shares_stdin);
  start_result r;
  r.error = errno;
  switch (p.result) {
    case 0:
      r.id = p.pid;
      r.error = 0;
      running_.push_back({p.pid, std::move(p.response_file)});
      break;
    case 2:
      r.outcome = start_outcome::not_found;
      break;
    case 1:
      r.outcome = start_outcome::not_loadable;
      break;
    default:
      r.outcome = r.error == EAGAIN || r.error == ENOMEM ? start_outcome::no_process
                                                         : start_outcome::cannot_run;
      break;
  }
  return r;
}

wait_result host_command_runner::wait_for_any(bool block) {
  wait_result r;
  int status = 0;
  long pid = platform::wait_for_child(status, block);
  if (pid == 0) return r;
  if (pid < 0) {
    r.error = errno;
    r.outcome = r.error == EINTR    ? wait_outcome::interrupted
                : r.error == ECHILD ? wait_outcome::no_children
                                    : wait_outcome::failed;
    return r;
  }
  r.id = pid;
  r.end = platform::decode_wait_status(status);
  r.outcome = wait_outcome::foreign;
  for (auto it = running_.begin(); it != running_.end(); ++it)
    if (it->pid == pid) {
      started_program ended;
      ended.response_file = std::move(it->response_file);
      program_ended(ended);
      running_.erase(it);
      r.outcome = wait_outcome::ended;
      break;
    }
  return r;
}

void host_command_runner::signal_all(int sig) {
  for (const running& r : running_) platform::kill_process(r.pid, sig);
}

bool host_command_runner::touch(const std::string& path, const char*& failed_step) {
  return platform::touch_file(path, failed_step);
}

bool host_command_runner::one_minute_load(double& load) { return platform::one_minute_load(load); }
