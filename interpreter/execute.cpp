// Line execution: redirections, pipes, built-in dispatch and programs.
#include "interpreter/execute.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include "base/platform/host.h"
#include "exec/dos/dos_args.h"
#include "exec/dos/program_search.h"
#include "interpreter/batch.h"
#include "interpreter/builtins.h"
#include "interpreter/dos_paths.h"
#include "interpreter/environment.h"
#include "interpreter/line_parser.h"
#include "interpreter/session.h"

namespace {

enum class command_kind { empty, builtin, batch, program, not_found, drive_change };

// What a command's first word resolved to.
struct resolved_command {
  command_kind kind = command_kind::empty;
  const builtin_command* builtin = nullptr;
  std::string name;  // as written, quotes removed
  std::string path;  // batch file or program found
  std::string_view args;
};

resolved_command resolve(std::string_view text) {
  resolved_command r;
  command_words words = split_command_name(text);
  if (words.name.empty()) return r;
  if (is_drive_name(words.name)) {
    r.kind = command_kind::drive_change;
    r.name = words.name;
    return r;
  }
  std::size_t length = 0;
  if ((r.builtin = find_builtin(words.name, length))) {
    r.kind = command_kind::builtin;
    r.args = text.substr(std::size_t(words.name.data() - text.data()) + length);
    return r;
  }
  r.name = strip_quotes(words.name);
  r.args = words.args;
  const std::string* path_value = find_variable("PATH");
  r.path = search_dos_program(r.name, path_value ? host_path_list(*path_value) : "",
                              search_order::command_com_order);
  if (r.path.empty()) r.kind = command_kind::not_found;
  else r.kind = is_batch_name(r.path) ? command_kind::batch : command_kind::program;
  return r;
}

void run_resolved(const resolved_command& r, bool called) {
  switch (r.kind) {
    case command_kind::empty:
      return;
    case command_kind::builtin:
      r.builtin->run(r.args);
      return;
    case command_kind::batch:
      run_batch(r.path, r.name, r.args, called);
      return;
    case command_kind::program:
      run_program(r.path, r.args);
      return;
    case command_kind::not_found:
      report_dos_error("Bad command or file name");
      return;
    case command_kind::drive_change:
      // The one drive is always the current one.
      if (!is_the_drive(r.name)) report_dos_error(invalid_drive_message);
      return;
  }
}

// Opens a command's redirections in order: `in` and `out` become the
// descriptors its input and output come from (-1: unchanged), the last of
// each kind winning. False (after the message, nothing left open) when one
// cannot be opened.
bool open_redirections(const std::vector<redirection>& redirections, int& in, int& out) {
  in = out = -1;
  for (const redirection& r : redirections) {
    platform::open_mode mode = platform::open_mode::read;
    if (r.kind == redirect_kind::output) mode = platform::open_mode::write;
    if (r.kind == redirect_kind::append) mode = platform::open_mode::append;
    int fd = open_dos_file(r.target, mode);
    if (fd < 0) {
      if (in >= 0) platform::close_descriptor(in);
      if (out >= 0) platform::close_descriptor(out);
      in = out = -1;
      report_dos_error(r.kind == redirect_kind::input ? "File not found" : "File creation error");
      return false;
    }
    int& slot = r.kind == redirect_kind::input ? in : out;
    if (slot >= 0) platform::close_descriptor(slot);
    slot = fd;
  }
  return true;
}

// Opens the redirections onto descriptors 0 and 1; false (after the
// message) when one cannot be opened.
bool apply_redirections(const std::vector<redirection>& redirections) {
  int in, out;
  if (!open_redirections(redirections, in, out)) return false;
  if (out >= 0) flush_out();
  for (auto [fd, onto] : {std::pair{in, 0}, std::pair{out, 1}}) {
    if (fd < 0) continue;
    platform::duplicate_onto(fd, onto);
    platform::close_descriptor(fd);
  }
  return true;
}

// Saves descriptors 0 and 1 for the time a redirected command runs inside
// the interpreter.
struct saved_streams {
  int in = -1, out = -1;
  void save() {
    flush_out();
    in = platform::duplicate_descriptor(0, 10);
    out = platform::duplicate_descriptor(1, 10);
  }
  void restore() {
    check_output();  // while standard output is still the file that failed
    if (in >= 0) platform::duplicate_onto(in, 0), platform::close_descriptor(in);
    if (out >= 0) platform::duplicate_onto(out, 1), platform::close_descriptor(out);
  }
};

void run_single(const command_part& part) {
  if (part.redirections.empty()) {
    run_command(part.text, false);
    check_output();
    return;
  }
  saved_streams saved;
  saved.save();
  if (apply_redirections(part.redirections)) {
    ++session().scoped_command;
    run_command(part.text, false);
    --session().scoped_command;
  }
  saved.restore();
}

// The argument vector of a program: its path, then the words of the tail
// split by the DOS runtime rules. Points into `words`.
std::vector<char*> program_argv(const std::string& path, std::vector<std::string>& words) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// Starts a program stage of a pipe with its input and output from `in` and
// `out` (-1: the interpreter's own), its redirections taking their place.
// Returns the pid, 0 when its redirections failed, or -errno.
long start_program_stage(const command_part& part, const resolved_command& r, int in, int out) {
  int redirected_in, redirected_out;
  if (!open_redirections(part.redirections, redirected_in, redirected_out)) return 0;
  std::vector<std::string> words = split_dos_arguments(r.args);
  std::vector<char*> argv = program_argv(r.path, words);
  long pid = platform::spawn_process_with(r.path.c_str(), argv.data(), child_environment(),
                                          redirected_in >= 0 ? redirected_in : in,
                                          redirected_out >= 0 ? redirected_out : out);
  if (redirected_in >= 0) platform::close_descriptor(redirected_in);
  if (redirected_out >= 0) platform::close_descriptor(redirected_out);
  return pid;
}

// Starts a stage that runs inside a copy of the interpreter (a built-in
// command or a batch file); `reader` is the read end of its output pipe,
// which the copy must not hold. Returns the pid or -errno.
long start_interpreter_stage(const command_part& part, const resolved_command& r, int in, int out,
                             int reader) {
  long pid = platform::fork_process();
  if (pid != 0) return pid;
  // Only the two ends this stage uses stay open, so a reader that ends
  // early stops a built-in writer instead of leaving it blocked.
  if (reader >= 0) platform::close_descriptor(reader);
  if (in >= 0) platform::duplicate_onto(in, 0), platform::close_descriptor(in);
  if (out >= 0) platform::duplicate_onto(out, 1), platform::close_descriptor(out);
  session().scoped_command = 1;
  if (apply_redirections(part.redirections)) run_resolved(r, false);
  check_output();
  platform::end_process(session().wrote_error ? 1 : 0);
}

void run_pipe(const std::vector<command_part>& parts) {
  std::vector<resolved_command> resolved;
  for (const command_part& part : parts) resolved.push_back(resolve(part.text));
  // Per stage: its pid, 0 when it could not start, -1 when never tried.
  std::vector<long> pids(parts.size(), -1);
  int from_previous = -1;
  flush_out();
  std::fflush(stderr);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    int fds[2] = {-1, -1};
    bool last = i + 1 == parts.size();
    if (!last && !platform::make_pipe(fds)) {
      report_dos_error("Cannot create pipe");
      break;
    }
    bool program = resolved[i].kind == command_kind::program;
    long pid = program
                   ? start_program_stage(parts[i], resolved[i], from_previous, fds[1])
                   : start_interpreter_stage(parts[i], resolved[i], from_previous, fds[1], fds[0]);
    if (from_previous >= 0) platform::close_descriptor(from_previous);
    if (!last) platform::close_descriptor(fds[1]);
    from_previous = last ? -1 : fds[0];
    pids[i] = pid > 0 ? pid : 0;
    if (pid >= 0) continue;  // started, or its redirection failed with a message
    int error = int(-pid);
    if (program && error != EAGAIN && error != ENOMEM) {
      report_dos_error("Cannot execute " + resolved[i].name);
      continue;
    }
    // Without processes the rest of the pipe cannot run: the stages already
    // started see their pipe close and end.
    report_dos_error(std::string("Cannot start the pipe: ") + platform::system_error_text(error));
    break;
  }
  if (from_previous >= 0) platform::close_descriptor(from_previous);
  for (std::size_t i = 0; i < pids.size(); ++i) {
    // A program that could not start counts as one that failed, in its turn.
    if (pids[i] == 0 && resolved[i].kind == command_kind::program) note_program_ended(1);
    int status = 0;
    if (pids[i] <= 0 || !platform::wait_for_process(pids[i], status)) continue;
    int code = platform::exit_code_of(status);
    // A copy of the interpreter stopped by SIGPIPE only had a reader that
    // wanted no more ("type big | rem"): no error, and nothing was written.
    bool reader_gone = platform::ended_by_signal(status, SIGPIPE);
    if (resolved[i].kind == command_kind::program) note_program_ended(code);
    else if (code != 0 && !reader_gone) session().wrote_error = true;
  }
}

// The line without the '@' that turns off its echo, and without leading
// blanks.
std::string_view without_at_sign(std::string_view line) {
  line = trim_blanks(line);
  while (!line.empty() && line[0] == '@') line = trim_blanks(line.substr(1));
  return line;
}

bool is_remark(std::string_view line) {
  command_words words = split_command_name(line);
  std::size_t length = 0;
  const builtin_command* b = find_builtin(words.name, length);
  return b && b->run == builtin_rem;
}

}  // namespace

void run_line(std::string_view raw) {
  batch_context* batch = current_batch();
  percent_context context{variable_text, batch ? &batch->params : nullptr};
  std::string expanded = expand_percents(raw, context);
  std::string_view line = without_at_sign(expanded);
  if (line.empty() || line[0] == ':' || is_remark(line)) return;  // labels do nothing when run
  parsed_line parsed = parse_line(line);
  if (!parsed.ok) {
    report_dos_error("Syntax error");
    return;
  }
  if (parsed.commands.size() == 1) run_single(parsed.commands[0]);
  else run_pipe(parsed.commands);
}

// The command of IF, FOR and CALL may carry its own '@' ("do @echo %%f").
void run_command(std::string_view text, bool called) {
  // Each IF, FOR or CALL runs its command one level deeper, so a line of
  // thousands of IFs would exhaust the stack without this bound.
  if (session().command_depth >= max_command_depth) return report_dos_error("Command nesting too deep");
  ++session().command_depth;
  run_resolved(resolve(without_at_sign(text)), called);
  --session().command_depth;
}

void run_program(const std::string& path, std::string_view tail) {
  std::vector<std::string> words = split_dos_arguments(tail);
  std::vector<char*> argv = program_argv(path, words);
  flush_out();
  std::fflush(stderr);
  long pid = platform::spawn_process(path.c_str(), argv.data(), child_environment(), true);
  int status = 0;
  if (pid <= 0 || !platform::wait_for_process(pid, status)) {
    report_dos_error("Cannot execute " + path);
    return;
  }
  note_program_ended(platform::exit_code_of(status));
}
