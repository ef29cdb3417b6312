// The state of one command.com run: the switches set by built-in commands,
// what the exit status is made of, and the stack of running batch files.
//
// The exit status follows the DOS watcher rule: the exit code of the last
// program that ended when any program ran; otherwise 2 when anything was
// written to standard error; otherwise 0. `exit N` overrides it with N.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A batch file to start: its path, %0 as the command wrote it, and the text
// giving %1 onwards.
struct batch_start {
  std::string path;
  std::string name;
  std::string args;
};

// One running batch file. Lives while the file runs; `lines` are read once
// at the start, so GOTO searches them.
struct batch_context {
  std::vector<std::string> lines;
  std::size_t next_line = 0;
  std::vector<std::string> params;  // %0, %1, ... (SHIFT drops the front)
  bool ended = false;               // GOTO to a missing label, or replaced by another batch file
  bool jumped = false;              // a GOTO ran during the current line (ends a FOR)
  std::optional<batch_start> replacement;  // named without CALL: runs in this one's place
};

struct interpreter_session {
  bool echo_on = true;
  bool break_on = false;
  bool verify_on = false;
  bool ran_program = false;
  int last_program_code = 0;  // ERRORLEVEL
  bool wrote_error = false;
  bool exit_requested = false;
  int exit_code = 0;
  // Nonzero while a command runs under its line's redirections or as a pipe
  // stage: a batch file it names must run within them, so it runs nested.
  int scoped_command = 0;
  int command_depth = 0;  // commands running inside IF, FOR, CALL and batch files
  std::vector<batch_context*> batches;  // innermost last
};

interpreter_session& session();

// The innermost running batch file, or nullptr at the command line.
batch_context* current_batch();

// Writes one message line to standard error and remembers that it did.
void report_dos_error(const std::string& text);

// Records the exit code of a program that ended.
void note_program_ended(int code);

// The exit status of the run so far.
int session_exit_status();
