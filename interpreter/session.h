// The state of one command.com run: the switches set by built-in commands,
// what the exit status is made of, and the stack of running batch files.
//
// The exit status follows the DOS watcher rule: the exit code of the last
// program that ended when any program ran; otherwise 2 when anything was
// written to standard error; otherwise 0. `exit N` overrides it with N.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The interpreter runs on a stack of this size (reserved, committed only as
// it is used), so the nesting guards below hold whatever `ulimit -s` says.
// The deepest runs they allow (5000 IFs; 1000 CALLs each inside a FOR and
// IFs) need up to 8 MB in the sanitizer build, whose frames are the largest,
// and 3 MB in a release build: this leaves room eight times over.
inline constexpr std::size_t interpreter_stack_bytes = std::size_t(64) << 20;
// Batch files running inside one another (CALL, or named inside a
// redirection or a pipe): beyond this a runaway recursion stops with "Batch
// file nesting too deep".
inline constexpr std::size_t max_batch_nesting = 1000;
// Commands running inside IF, FOR and CALL, at all batch levels together:
// beyond this "Command nesting too deep".
inline constexpr int max_command_depth = 5000;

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

// Standard output of the interpreter goes through a buffer of its own,
// written with write(2): a failed write is seen with its cause, and what it
// failed to write is dropped instead of reaching the next file standard
// output is redirected to.
void write_out(std::string_view text);
// Writes what is buffered.
void flush_out();
// Whether a write failed since the last check_output (the rest of the
// command's output is dropped).
bool output_failed();
// Flushes and reports a failed write (nothing when the reader of a pipe
// has gone). Called when each command ends.
void check_output();
// The DOS message for a write that failed with `error` (errno): "Insufficient
// disk space" when the disk or the file size limit is full, else "Write
// fault error writing device".
std::string write_error_message(int error);

// Records the exit code of a program that ended.
void note_program_ended(int code);

// The exit status of the run so far.
int session_exit_status();
