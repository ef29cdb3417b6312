// The job table: turns a file's expanded command lines into running
// commands through the command runner, several at once under --jobs, and
// tells its caller which jobs ended. It never calls back into the update
// walk: the engine asks it to start work and finishes the files it is told
// of.
//
// A job's life, as the engine drives it:
//   1. `start` takes the file's expanded lines and starts the first command,
//      or parks the job while the job limit holds (`start_next_waiting`
//      takes it up later). The file is `cs_busy` meanwhile.
//   2. `reap` collects commands that ended. While a job has lines left its
//      next command starts in place; when the last one ended, or one failed,
//      `reap` hands the job back: the caller finishes its file, then calls
//      `remove`.
//   3. `stop_for_signal` ends every running job at once and, once nothing
//      they started is left, deletes the targets their commands changed.
// A job that needs no process at all (every line skipped under -n, or the
// host had no process) ends inside `start`, which hands it back the same
// way.
//
// Messages and --debug lines name jobs by their own process numbers (1, 2,
// ... in the order commands start); runner ids stay inside.
//
// Under a token pool (exec/job_server.h) a job that would run beside others
// first takes a token, or stays parked while there is none; the table holds
// one token per running job beyond the first and gives the surplus back
// whenever a job leaves the chain, so every way a job ends returns its
// token.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exec/command_runner.h"
#include "exec/job_server.h"

struct file_node;

// The switches a job runs under, fixed when it is started: in makefile mode
// each makefile has its own.
struct job_mode {
  bool just_print = false;
  bool question = false;
  bool touch = false;
};

// What the table needs of the run's switches.
struct job_options {
  unsigned jobs = 1;           // 0: no limit
  double load_average = -1.0;  // at or above it, no job starts beside others
  bool keep_going = false;
  bool ignore_errors = false;
  bool silent = false;
  bool debug = false;
  // .DELETE_ON_ERROR: a failed command's targets go as after a signal.
  bool delete_on_error = false;
  // The shared pool: each job beside the first running one holds a token.
  job_tokens* tokens = nullptr;
  // Each job's output (its echoed lines too) goes to a file of its own and
  // is written out whole when the job ends; sub-makes write theirs live.
  bool group_output = false;
};

struct job;

class job_table {
 public:
  // Process numbers start at `first_process_id`: a run's tables number
  // their jobs on from one another.
  job_table(command_runner& runner, const job_options& options, unsigned long first_process_id);
  job_table(const job_table&) = delete;
  job_table& operator=(const job_table&) = delete;
  ~job_table();

  // Starts the file's commands (one `lines` entry per script line, already
  // expanded) under `mode`, counting each line it starts in `*goal_lines`
  // when given. The job when it ended at once, else none.
  job* start(file_node* file, std::vector<std::string> lines, const job_mode& mode,
             unsigned* goal_lines);

  bool has_waiting() const { return waiting_ != nullptr; }
  // Starts the newest parked job. Sets `parked` when the limit still holds
  // (the job stays parked); gives the job when it ended at once.
  job* start_next_waiting(bool& parked);

  // Collects commands that ended until a job has ended, which it gives;
  // none when nothing runs, or (without `block`) nothing has ended yet.
  // `error_mode`: the run is already ending after a failure ("*** Waiting
  // for unfinished jobs...." is said once): a failure then stops nothing.
  // `wake_for_token`: a blocking wait also ends (giving none) when a token
  // may be there for a parked job.
  job* reap(bool block, bool error_mode, bool wake_for_token = false);

  // The file of an ended job, and whether the run must stop now (a command
  // failed without --keep-going, and the run was not ending already).
  file_node* file_of(const job* j) const;
  const job_mode& mode_of(const job* j) const;
  bool stops_run(const job* j) const;
  // Takes an ended job off the table once its file is finished.
  void remove(job* j);

  // Sends `sig` to every running job and what it started, collects them
  // all and what outlived them, then deletes the targets their commands
  // changed (also those of jobs that ended under the signal before). Nothing
  // starts afterwards.
  void stop_for_signal(int sig);

  // A goal's count is going away: no job adds to it any more.
  void forget_goal(const unsigned* goal_lines);

  unsigned running() const { return running_count_; }
  unsigned tokens_held() const { return tokens_held_; }
  // Whether a new job must wait: the job limit is reached, or under
  // --load-average other jobs run and the load is at or above the limit.
  bool must_wait();
  unsigned long next_process_id() const { return next_process_id_; }

 private:
  bool launch(job* j);
  void start_command_line(job* j);
  void spawn(job* j, const std::vector<std::string>& argv, bool sub_make, command_form form);
  bool take_token();
  void settle_tokens();
  bool open_output(job* j);
  void write_echo(job* j, std::string_view line);
  void flush_output(job* j);
  bool continue_job(job* j);
  // Deletes the targets a failed job changed, or marks them for deletion.
  void drop_targets(job* j);
  job* take_unstarted();
  void unlink(job* j);

  command_runner& runner_;
  job_options options_;
  job* running_ = nullptr;  // newest first
  job* waiting_ = nullptr;  // parked, newest first
  std::vector<job*> stopped_;  // ended by a signal, kept for the clean-up
  unsigned running_count_ = 0;
  unsigned tokens_held_ = 0;
  // Standard output and error are one file: a job's output keeps them in
  // one file too, so their lines stay in the order they were written.
  bool one_output_stream_ = false;
  bool stdin_taken_ = false;
  bool stopping_ = false;  // stop_for_signal has begun
  bool waiting_announced_ = false;
  // Numbers are never reused within a run, so they stay distinct from those
  // of live records; 64 bits do not wrap.
  unsigned long next_process_id_;
};

// The failure message of a command of `name`.
void report_child_error(const std::string& name, const command_end& end, bool ignored);
