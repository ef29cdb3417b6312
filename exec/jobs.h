// Job control: turns a file's command script into running commands, starts
// them (several at once under --jobs), collects their status and reports
// failures.
//
// A child record's life:
//   1. `start_script_child` expands the file's lines into a new record and
//      hands it to `new_job`, which starts its first command, or parks the
//      record on the waiting chain while the job limit is reached.
//   2. A started command puts the record on the live chain (its file is
//      `cs_busy`); the spawner does not wait.
//   3. `reap_children` collects whichever child ended. On success the
//      record's next command starts in its place; when the last one ended,
//      or one failed, the file is finished (`finish_target`) and the record
//      freed.
// With --jobs=1 (the default) `start_script_child` waits for the file's
// commands before it returns, so commands run one at a time.
//
// Messages and --debug lines name children by their own process numbers
// (1, 2, ... in the order commands start); host pids stay inside.
#pragma once

#include <string>
#include <vector>

#include "exec/dos/launch.h"

struct file_node;

struct child_record {
  child_record* next_child = nullptr;
  file_node* child_file = nullptr;
  char** child_environment = nullptr;       // owned; none until the first command starts
  std::vector<std::string> expanded_lines;  // one per script line
  unsigned next_line = 0;                   // index of the next line to take
  const char* line_cursor = nullptr;        // rest of the current line, or none
  unsigned long process_id = 0;
  unsigned* goal_lines = nullptr;  // see goal_line_count
  started_program program;         // the running command's host process
  // A command that ended without a process (its program was not found, or
  // cannot be run): the wait status to collect for it, else -1.
  int unstarted_status = -1;
  bool is_remote = false;
  bool ignore_errors = false;    // the current command's failure is ignored
  bool holds_stdin = false;      // the current command owns standard input
  bool targets_deleted = false;  // remove_child_targets has run
};

// Live children, newest first, and how many there are.
extern child_record* child_chain;
extern unsigned child_count;
// Command lines echoed or run so far.
extern unsigned long command_lines_started;
// The count of command lines started on behalf of the goal being updated,
// or none: the engine points it at the goal's count around each update. A
// job keeps the count it was created under, so lines it starts later (after
// being parked, or as its earlier commands end) still count for that goal.
extern unsigned* goal_line_count;
// A goal's count is going away: no job adds to it any more.
void forget_goal_line_count(const unsigned* count);

// Expands the file's command lines and starts them.
void start_script_child(file_node* file);

// Starts parked jobs while the job limit allows.
void start_waiting_children();

// Collects children that ended and handles their results: with `block`, waits
// for one when none has ended yet. `error_mode` is the run already ending
// after a failure ("*** Waiting for unfinished jobs....", said once per
// run): a command failing then does not end the run a second time.
void reap_children(bool block, bool error_mode);

// The failure message of a command of `name`.
void report_child_error(const std::string& name, int exit_code, int signal, bool core_dumped,
                        bool ignored);

// Acting on an interrupt or termination: the signal goes to every live
// child, each is waited for, and the targets their commands changed are
// deleted. Nothing new starts afterwards.
void stop_children_for_signal(int sig);

// Remote execution is not supported: these stubs always refuse.
bool remote_possible();
int remote_kill(unsigned long process_id, int sig);
