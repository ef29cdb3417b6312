// Line execution: redirections, pipes, built-in dispatch and programs.
#include "interpreter/execute.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "exec/dos/dos_args.h"
#include "exec/dos/program_search.h"
#include "interpreter/batch.h"
#include "interpreter/builtins.h"
#include "interpreter/dos_paths.h"
#include "interpreter/line_parser.h"
#include "interpreter/session.h"

extern char** environ;

namespace {

enum class command_kind { empty, builtin, batch, program, not_found };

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
  std::size_t length = 0;
  if ((r.builtin = find_builtin(words.name, length))) {
    r.kind = command_kind::builtin;
    r.args = text.substr(std::size_t(words.name.data() - text.data()) + length);
    return r;
  }
  r.name = strip_quotes(words.name);
  r.args = words.args;
  const char* path_list = std::getenv("PATH");
  r.path = search_dos_program(r.name, path_list ? path_list : "", search_order::command_com_order);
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
  }
}

// Opens the redirections in order onto descriptors 0 and 1; false (after the
// message) when one cannot be opened.
bool apply_redirections(const std::vector<redirection>& redirections) {
  for (const redirection& r : redirections) {
    int flags = O_RDONLY;
    if (r.kind == redirect_kind::output) flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (r.kind == redirect_kind::append) flags = O_WRONLY | O_CREAT | O_APPEND;
    int fd = open_dos_file(r.target, flags);
    if (fd < 0) {
      report_dos_error(r.kind == redirect_kind::input ? "File not found" : "File creation error");
      return false;
    }
    int onto = r.kind == redirect_kind::input ? 0 : 1;
    if (onto == 1) std::fflush(stdout);
    dup2(fd, onto);
    close(fd);
  }
  return true;
}

// Saves descriptors 0 and 1 for the time a redirected command runs inside
// the interpreter.
struct saved_streams {
  int in = -1, out = -1;
  void save() {
    std::fflush(stdout);
    in = fcntl(0, F_DUPFD_CLOEXEC, 10);
    out = fcntl(1, F_DUPFD_CLOEXEC, 10);
  }
  void restore() {
    std::fflush(stdout);
    if (in >= 0) dup2(in, 0), close(in);
    if (out >= 0) dup2(out, 1), close(out);
  }
};

void run_single(const command_part& part) {
  if (part.redirections.empty()) {
    run_command(part.text, false);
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

// Runs one command of a pipe in the child process, with its ends of the pipe
// already on 0 and 1; never returns.
[[noreturn]] void run_pipe_stage(const command_part& part, const resolved_command& r) {
  session().scoped_command = 1;
  if (!apply_redirections(part.redirections)) _exit(1);
  if (r.kind == command_kind::program) {
    std::vector<std::string> args = split_dos_arguments(r.args);
    std::vector<char*> argv{const_cast<char*>(r.path.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(r.path.c_str(), argv.data(), environ);
    report_dos_error("Cannot execute " + r.name);
    _exit(1);
  }
  run_resolved(r, false);
  std::fflush(stdout);
  _exit(session().wrote_error ? 1 : 0);
}

void run_pipe(const std::vector<command_part>& parts) {
  std::vector<resolved_command> resolved;
  for (const command_part& part : parts) resolved.push_back(resolve(part.text));
  std::vector<pid_t> pids;
  int from_previous = -1;
  std::fflush(stdout);
  std::fflush(stderr);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    int fds[2] = {-1, -1};
    bool last = i + 1 == parts.size();
    if (!last && pipe2(fds, O_CLOEXEC) != 0) {
      report_dos_error("Cannot create pipe");
      break;
    }
    pid_t pid = fork();
    if (pid == 0) {
      // Only the two ends this stage uses stay open, so a reader that ends
      // early stops a built-in writer instead of leaving it blocked.
      if (from_previous >= 0) dup2(from_previous, 0), close(from_previous);
      if (!last) dup2(fds[1], 1), close(fds[1]), close(fds[0]);
      run_pipe_stage(parts[i], resolved[i]);
    }
    if (from_previous >= 0) close(from_previous);
    if (!last) close(fds[1]);
    from_previous = last ? -1 : fds[0];
    pids.push_back(pid);
  }
  if (from_previous >= 0) close(from_previous);
  for (std::size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    if (pids[i] < 0 || waitpid(pids[i], &status, 0) < 0) continue;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A copy of the interpreter stopped by SIGPIPE only had a reader that
    // wanted no more ("type big | rem"): no error, and nothing was written.
    bool reader_gone = WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE;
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
  percent_context context{environment_value, batch ? &batch->params : nullptr};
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
  // thousands of IFs would exhaust the stack. This bound is above what the
  // deepest batch file nesting needs.
  constexpr int max_command_depth = 5000;
  if (session().command_depth >= max_command_depth) return report_dos_error("Command nesting too deep");
  ++session().command_depth;
  run_resolved(resolve(without_at_sign(text)), called);
  --session().command_depth;
}

void run_program(const std::string& path, std::string_view tail) {
  std::vector<std::string> args = split_dos_arguments(tail);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    report_dos_error("Cannot execute " + path);
    return;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    execve(path.c_str(), argv.data(), environ);
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  bool exec_failed = pid > 0 && read(report[0], &error, sizeof error) == sizeof error;
  close(report[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0 || exec_failed) {
    report_dos_error("Cannot execute " + path);
    return;
  }
  note_program_ended(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}
