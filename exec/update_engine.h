// The update engine: decides from modification times which files are out of
// date and has their commands run, depth first, each dependency before its
// dependent. One engine serves one update of a goal list: the driver makes
// one for the makefiles and one for the goals, each with its own options.
// It owns the job table and the goal bookkeeping; it runs commands through
// the command runner it is given and asks the installed host about files.
//
// The update walk:
//   1. `update_goals` makes passes over the goal list; each pass first
//      collects a finished job, then calls `update_file` on every goal that
//      is not finished yet.
//   2. `update_file` takes a file's double-colon entries in order; a later
//      entry waits while an earlier one's commands run.
//   3. `update_entry` finds the file's commands, has `decide_remake` bring
//      the dependencies up to date and compare times, and hands the
//      commands of a file that must be remade to the job table.
//   4. Whenever the job table says a job ended, the engine finishes its
//      file.
// A file whose commands still run is looked at again on a later pass.
//
// Errors come back as values: a failed command without --keep-going, or a
// file nothing can make, stops the walk (`update_result::stopped`, the
// message given); the driver then ends the run.
//
// The walk recurses once per level of the dependency graph; the program runs
// it on a thread with a large stack, so deep chains fit.
#pragma once

#include "exec/command_runner.h"
#include "exec/job_table.h"
#include "language/file_table.h"

// The switches an update reads, given once: -n, -q and -t as the command
// line gave them, and what the job table reads.
struct update_options {
  job_mode mode;
  job_options job;
  // Makefile mode: the goals are the makefiles just read, made one job at
  // a time with their output live, and `mode` applies only to a makefile
  // also named as a goal.
  bool makefiles = false;
};

// What `update_goals` found.
enum class update_result {
  nothing_to_do = -1,
  remade = 0,
  failed = 1,       // an update failed, or --question found a goal out of date
  not_started = 2,  // a command could not be started
  stopped = 3,      // the run must end now with status 2 (the reason was given)
};

// What the dependencies of a file say about it.
struct remake_decision {
  int status = 0;          // the worst status of the dependencies' updates
  bool deps_busy = false;  // commands of some dependency still run
  bool must_remake = false;
};

class update_engine {
 public:
  // Process numbers of its jobs start at `first_process_id`.
  update_engine(const update_options& options, command_runner& runner,
                unsigned long first_process_id = 1);
  update_engine(const update_engine&) = delete;
  update_engine& operator=(const update_engine&) = delete;

  // Brings every goal up to date.
  update_result update_goals(const dep_link* goals);

  // Updates a file and all its double-colon entries; 0 or the failing status.
  // `depth` indents the --debug lines.
  int update_file(file_node* file, unsigned depth);

  // The out-of-date decision for a file whose own time is `target_time`:
  // its dependencies brought up to date (intermediate files looked through,
  // and made only when the file must be remade), then their times compared
  // with the file's.
  remake_decision decide_remake(file_node* file, unsigned depth, file_time target_time);

  // The run is ending: waits for the jobs still running and finishes their
  // files. `error_mode`: it ends after a failure. True when a command
  // failed meanwhile so that the run must end now (not in error mode), as
  // it would during the walk.
  bool finish_running_jobs(bool error_mode);

  // Acting on an interrupt or termination: the signal goes to every running
  // job and what it started, all of that is waited for, and then the
  // targets their commands changed are deleted.
  void stop_for_signal(int sig);

  bool stopped() const { return stopped_; }
  unsigned long next_process_id() const { return jobs_.next_process_id(); }

 private:
  int update_entry(file_node* f, unsigned depth);
  file_node* find_commands(file_node* f, unsigned depth);
  int check_dependency(file_node* f, unsigned depth, file_time dependent_time, bool& must_remake);
  int update_dependencies(file_node* f, unsigned depth, file_time tt, bool& remake_needed,
                          bool& deps_busy);
  int update_intermediates(file_node* f, unsigned depth, bool& deps_busy);
  bool mark_newer_dependencies(file_node* f, unsigned depth, file_time tt, bool target_missing,
                               bool& remake_needed);
  int report_remade(file_node* f, unsigned depth);
  void remake_target(file_node* f);
  void run_commands(file_node* f);
  void finish_target(file_node* f, const job_mode& mode);
  short touch_target(file_node* f, const job_mode& mode);
  void finish_job(job* j);
  void reap(bool block, bool error_mode, bool wake_for_token = false);
  void start_waiting_jobs();
  void release_fetched_times_when_idle();
  void report_goal_done(file_node* goal);
  template <typename... Args>
  void trace(unsigned depth, const char* fmt, Args... args);

  update_options options_;
  command_runner& runner_;
  job_table jobs_;
  // The switches -n, -q and -t as they apply to the goal being updated.
  job_mode mode_;
  // The count of command lines started on behalf of the goal being updated,
  // or none.
  unsigned* goal_lines_ = nullptr;
  bool stopped_ = false;
};
