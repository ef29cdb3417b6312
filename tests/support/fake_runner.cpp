/*
 * Plays the part of running commands without creating processes. `start` reduces the argument
 * vector to a text, which is the key into the refusals and endings, and queues it as running;
 * `wait_for_any` later takes one command off the queue and reports how it ended. `signal_all` only
 * marks the running commands, and their ends come out through later waits.
 */
#include "tests/support/fake_runner.h"

#include <algorithm>
#include <sstream>

std::string fake_runner::command_text(const std::vector<std::string>& argv) {
  if (argv.size() == 3 && argv[1] == "-c") return argv[2];
  // Handles the interpreter's tail given as one argument: " /c cc x.c" loses its first four
  // characters and becomes "cc x.c".
  if (argv.size() == 2 && argv[1].rfind(" /c ", 0) == 0) return argv[1].substr(4);
  std::string text;
  for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
  return text;
}

std::vector<std::string> fake_runner::running() const {
  std::vector<std::string> out;
  for (const process& p : running_) out.push_back(p.text);
  return out;
}

start_result fake_runner::start(const command_spec& spec) {
  std::string text = command_text(*spec.argv);
  started.push_back(text);
  events.push_back("start " + text);
  inherited.push_back(spec.streams.inherited);
  output_captured.push_back(spec.streams.output >= 0);
  start_result r;
  // A refused command is still recorded as started, but it gets no id, makes no files and has no
  // end to wait for.
  if (auto it = refusals.find(text); it != refusals.end()) {
    r.outcome = it->second;
    return r;
  }
  if (text.rfind("write ", 0) == 0) make_files(text.substr(6));
  r.id = next_id_++;
  running_.push_back({r.id, text});
  most_running = std::max(most_running, running_.size());
  return r;
}

wait_result fake_runner::wait_for_any(bool block, int wake_fd) {
  wait_result r;
  if (running_.empty()) {
    r.outcome = wait_outcome::no_children;
    return r;
  }
  if (block && wake_fd >= 0 && token_arrives && token_arrives()) {
    r.outcome = wait_outcome::input_ready;
    return r;
  }
  bool killed_waiting = std::any_of(running_.begin(), running_.end(),
                                    [](const process& p) { return p.killed; });
  // Without blocking, the default result says that nothing has ended, unless the test allows ends
  // here or a command was killed.
  if (!block && !end_without_blocking && !killed_waiting) return r;
  std::size_t i = 0;
  // Killed commands go first, oldest first, without asking `choose`.
  if (killed_waiting) {
    while (!running_[i].killed) ++i;
  } else if (choose) {
    i = choose(running());
  }
  process p = running_[i];
  running_.erase(running_.begin() + long(i));
  r.outcome = wait_outcome::ended;
  r.id = p.id;
  if (p.killed) {
    r.end.signal = p.signal;
  } else if (auto it = endings.find(p.text); it != endings.end()) {
    r.end = it->second;
  }
  ended.push_back(p.text);
  events.push_back("end " + p.text);
  // Only a command that exits 0 without a signal makes its files.
  if (r.end.exit_code == 0 && r.end.signal == 0 && p.text.rfind("create ", 0) == 0)
    make_files(p.text.substr(7));
  return r;
}

void fake_runner::make_files(const std::string& names) {
  if (!disk_) return;
  std::istringstream words(names);
  for (std::string name; words >> name;) disk_->add_file(disk_->absolute(name), disk_->now());
}

void fake_runner::signal_all(int sig) {
  signals.push_back(sig);
  for (process& p : running_) {
    p.killed = true;
    p.signal = sig;
  }
}

void fake_runner::collect_leftovers() {
  if (on_leftovers) on_leftovers();
}

bool fake_runner::touch(const std::string& path, const char*&) {
  touched.push_back(path);
  if (disk_) disk_->add_file(disk_->absolute(path), disk_->now());
  return true;
}

bool fake_runner::one_minute_load(double& value) {
  value = load;
  return load_known;
}
