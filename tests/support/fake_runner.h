// A command runner for tests of the update engine: it never forks. It
// records every start, ends running commands in the order the test says
// (the oldest first unless told otherwise), fails, kills or refuses chosen
// ones, and can make a command's target appear on a fake disk, so a walk
// runs to its end without a process or a sleep.
//
// Commands are known by their text: the command line as the makefile wrote
// it after expansion, whichever way the engine split it for an interpreter.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "exec/command_runner.h"
#include "exec/job_server.h"
#include "tests/support/fake_host.h"

// A token pool that only counts: `available` tokens are there to take.
class fake_tokens : public job_tokens {
 public:
  explicit fake_tokens(unsigned tokens) : available(tokens) {}
  unsigned available;
  unsigned taken = 0;
  unsigned given_back = 0;
  unsigned held() const { return taken - given_back; }

  bool take() override {
    if (available == 0) return false;
    --available;
    ++taken;
    return true;
  }
  void give_back() override {
    ++available;
    ++given_back;
  }
  int wake_descriptor() const override { return 99; }
  const std::vector<int>* sub_make_descriptors() const override { return &descriptors; }
  std::vector<int> descriptors{7, 8};
};

class fake_runner : public command_runner {
 public:
  // With a disk, a command "create NAME ..." that ends well gives each NAME
  // a new file, as old as the disk's clock; "write NAME ..." does so as it
  // starts, so a command stopped halfway has changed its target.
  explicit fake_runner(fake_host* disk = nullptr) : disk_(disk) {}

  // How chosen commands end (by their text); any other exits 0.
  std::map<std::string, command_end> endings;
  // Commands that cannot start, and why.
  std::map<std::string, start_outcome> refusals;
  // Picks which running command ends when the engine waits: an index into
  // `running()`. The default takes the oldest.
  std::function<std::size_t(const std::vector<std::string>&)> choose;
  // What `one_minute_load` answers while `load_known`.
  double load = 0;
  bool load_known = false;
  // Whether a command has ended when the engine looks without blocking;
  // by default one ends only when the engine blocks.
  bool end_without_blocking = false;
  // Asked when the engine blocks watching a token descriptor: true ends
  // the wait as a token coming back would (the hook puts it in the pool);
  // by default a command ends instead.
  std::function<bool()> token_arrives;

  // What happened, in order.
  std::vector<std::string> started;
  // For each start: the descriptors left open in it (none: null), and
  // whether its output went to a descriptor of the engine's.
  std::vector<const std::vector<int>*> inherited;
  std::vector<bool> output_captured;
  std::vector<std::string> ended;
  std::vector<std::string> events;  // "start TEXT" and "end TEXT" in order
  std::vector<std::string> touched;
  std::vector<int> signals;
  // Called where the host runner would wait for what the commands left.
  std::function<void()> on_leftovers;
  std::size_t most_running = 0;  // the largest count running at once

  // The texts of the commands running now, oldest first.
  std::vector<std::string> running() const;

  start_result start(const command_spec& spec) override;
  wait_result wait_for_any(bool block, int wake_fd = -1) override;
  void signal_all(int sig) override;
  void collect_leftovers() override;
  bool touch(const std::string& path, const char*& failed_step) override;
  bool one_minute_load(double& value) override;

  // The text of a command from the argument vector the engine built.
  static std::string command_text(const std::vector<std::string>& argv);

 private:
  struct process {
    long id;
    std::string text;
    bool killed = false;
    int signal = 0;
  };
  void make_files(const std::string& names);

  fake_host* disk_;
  std::vector<process> running_;
  long next_id_ = 100;
};
