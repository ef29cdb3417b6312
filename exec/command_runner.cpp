#include "exec/command_runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "base/fatal_signal.h"

#include "exec/dos/launch.h"

namespace {

// How long what the commands left may take to end after the signal.
constexpr file_time leftover_grace = 5'000'000'000;

}  // namespace

start_result host_command_runner::start(const command_spec& spec) {
  if (!adoption_tried_) {
    adopting_ = platform::adopt_orphans();
    adoption_tried_ = true;
  }
  const std::vector<std::string>& argv = *spec.argv;
  started_program p = start_command(spec.form, argv, spec.environment, spec.streams);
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

wait_result host_command_runner::wait_for_any(bool block, int wake_fd) {
  wait_result r;
  int status = 0;
  long pid = block && wake_fd >= 0 ? platform::wait_for_child_or_input(status, wake_fd)
                                   : platform::wait_for_child(status, block);
  // An adopted orphan of a command is no job: it is collected unseen.
  while (pid > 0 && adopting_ &&
         std::none_of(running_.begin(), running_.end(), [&](const running& c) { return c.pid == pid; }))
    pid = block && wake_fd >= 0 ? platform::wait_for_child_or_input(status, wake_fd)
                                : platform::wait_for_child(status, block);
  if (pid == 0) {
    if (block) r.outcome = wait_outcome::input_ready;
    return r;
  }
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
  stop_signal_ = sig;
  for (const running& r : running_) platform::signal_process_tree(r.pid, sig);
  // What left its command's group, and with a controlling terminal (no
  // groups) everything below the commands.
  platform::signal_descendants(sig, signalled_);
}

void host_command_runner::collect_leftovers() {
  // Without adoption what outlived its command is not ours to wait for.
  if (!adopting_) return;
  const file_time give_up = host().now() + leftover_grace;
  int sig = stop_signal_;
  for (;;) {
    // Each round signals what was started since the last; unless each got
    // the signal, one could run on for long.
    long running = platform::signal_descendants(sig, signalled_);
    int status = 0;
    while (platform::wait_for_child(status, false) > 0) {
    }
    if (running <= 0) return;
    if (platform::wait_for_child_within(status, 100) < 0 && errno == EINTR)
      check_fatal_signal();  // acknowledges a later signal: the clean-up runs already
    if (sig != SIGKILL && host().now() > give_up) {
      // What catches the signal and goes on is ended.
      sig = SIGKILL;
      signalled_.clear();
    }
  }
}

bool host_command_runner::touch(const std::string& path, const char*& failed_step) {
  return platform::touch_file(path, failed_step);
}

bool host_command_runner::one_minute_load(double& load) { return platform::one_minute_load(load); }
