// The command runner: the one seam through which the update engine starts
// commands, learns that they ended, signals them and touches files. The
// engine never forks or waits itself, so its tests drive it on a fake runner
// (tests/support/fake_runner.h) that records what was started and ends it
// in the order a test says.
//
// A runner's protocol:
//   1. `start` a command; the result says whether a process runs (`id`
//      names it) or why none does.
//   2. `wait_for_any` collects one command that ended (blocking or not).
//   3. `signal_all` sends a signal to every command still running and to
//      everything it started; once they are collected, `collect_leftovers`
//      waits for what they started that outlived them.
// Ids are the runner's own (host pids for the real runner); messages use the
// job table's process numbers instead.
#pragma once

#include <string>
#include <vector>

#include "base/platform/host.h"
#include "exec/dos/launch.h"

// What to start: the argument vector (argv[0] as the command wrote it; the
// runner finds the program) in the form its split gave (a program for the
// DOS-style launch, a native program's own vector, or a shell's "SHELL -c
// TEXT", whose text may reach the shell as a script file), the environment,
// and the streams and descriptors the command gets (exec/dos/launch.h). Of
// the other descriptors only those in `streams.inherited` stay open in it.
// The command runs in the current directory.
struct command_spec {
  const std::vector<std::string>* argv = nullptr;
  command_form form = command_form::program;
  char** environment = nullptr;
  child_streams streams;
};

enum class start_outcome {
  started,
  not_found,     // no program file (nothing reported)
  not_loadable,  // found but could not be loaded (the runner reported why)
  cannot_run,    // its arguments or environment could not be passed (reported)
  no_process,    // the host had no process to give (not reported)
};

struct start_result {
  start_outcome outcome = start_outcome::started;
  long id = 0;    // when started
  int error = 0;  // the host's reason when not started
};

// How a command ended.
using command_end = platform::process_end;

enum class wait_outcome {
  ended,         // `id` and `end` say which and how
  none_yet,      // nothing has ended (a wait that does not block)
  input_ready,   // nothing has ended, but the descriptor watched is readable
  interrupted,   // a recorded signal cut the wait short
  foreign,       // a process this runner did not start ended (`id` set)
  no_children,   // nothing runs
  failed,        // the wait itself failed (`error`)
};

struct wait_result {
  wait_outcome outcome = wait_outcome::none_yet;
  long id = 0;
  command_end end;
  int error = 0;
};

class command_runner {
 public:
  virtual ~command_runner() = default;
  virtual start_result start(const command_spec& spec) = 0;
  // A blocking wait given `wake_fd` (>= 0) also ends when that descriptor
  // turns readable.
  virtual wait_result wait_for_any(bool block, int wake_fd = -1) = 0;
  // Sends `sig` to every command started and not yet collected, and to the
  // processes they started.
  virtual void signal_all(int sig) = 0;
  // After `signal_all`, with every command collected: waits until none of
  // the processes the commands started is left (the signal goes to those
  // started meanwhile, SIGKILL to those still there after a few seconds),
  // so that none writes a target after its deletion.
  virtual void collect_leftovers() = 0;
  // Gives the file the current time, creating it empty; false with errno
  // and `failed_step` naming the call that failed.
  virtual bool touch(const std::string& path, const char*& failed_step) = 0;
  // The host's one-minute load average; false when it cannot say.
  virtual bool one_minute_load(double& load) = 0;
};

// The runner over the host: programs found and started by the DOS-style
// launch (exec/dos/launch.h), waited for with the host's wait. A command
// leads a process group of its own when the run has no controlling
// terminal, and the run adopts the orphans of its commands, so a signal
// reaches each command's whole tree and the run can wait for all of it
// (see platform::children_lead_groups, platform::adopt_orphans).
class host_command_runner : public command_runner {
 public:
  start_result start(const command_spec& spec) override;
  wait_result wait_for_any(bool block, int wake_fd = -1) override;
  void signal_all(int sig) override;
  void collect_leftovers() override;
  bool touch(const std::string& path, const char*& failed_step) override;
  bool one_minute_load(double& load) override;

 private:
  // A started command: its pid and the response file to delete when it
  // has ended.
  struct running {
    long pid;
    std::string response_file;
  };
  std::vector<running> running_;
  bool adopting_ = false;  // orphans come back to this process
  bool adoption_tried_ = false;
  int stop_signal_ = 0;  // what signal_all sent
  std::vector<long> signalled_;  // descendants it was sent to
};
