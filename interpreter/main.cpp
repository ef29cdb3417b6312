// command.com: the bundled DOS command interpreter.
//
//   command.com /c LINE          runs one line (also /C)
//   command.com BATCH.BAT ARGS   runs a batch file (or any other line)
//   command.com                  reads lines from standard input
//
// The words after the program name are joined by spaces, as a DOS command
// tail, so " /c LINE" as one argument and "/c" "LINE" as two mean the same.
// A newline in that text ends a line: the lines run one after the other, as
// if typed (TAV Make hands a command with a newline on whole).
#include <cstdio>
#include <string>

#include "base/platform/host.h"
#include "interpreter/builtins.h"
#include "interpreter/dos_paths.h"
#include "interpreter/environment.h"
#include "interpreter/execute.h"
#include "interpreter/line_parser.h"
#include "interpreter/session.h"

namespace {

std::string command_tail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

// Runs the lines of a command-line text in turn, until one runs EXIT.
void run_text_lines(std::string_view text) {
  while (!session().exit_requested) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    run_line(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

void read_lines_from_input() {
  bool interactive = platform::is_terminal(0);
  std::string line;
  while (!session().exit_requested) {
    if (interactive) {
      write_out(prompt_text());
      flush_out();
    }
    if (!read_input_line(line, console_input())) break;
    run_line(line);
  }
}

// The whole run, on the interpreter's own stack.
int interpret(void* tail) {
  std::string_view text = trim_blanks(*static_cast<const std::string*>(tail));
  if (text.size() >= 2 && text[0] == '/' && (text[1] == 'c' || text[1] == 'C')) {
    run_text_lines(text.substr(2));
  } else if (!text.empty()) {
    run_text_lines(text);
  } else {
    read_lines_from_input();
  }
  check_output();
  return session_exit_status();
}

}  // namespace

int main(int argc, char** argv) {
  remember_console();
  load_variables(platform::environment());
  std::string tail = command_tail(argc, argv);
  std::string_view text = trim_blanks(tail);
  if (text == "/?" || text == "--help") {
    write_out(interpreter_help_text());
    check_output();
    platform::end_process(session_exit_status());
  }
  platform::end_process(platform::run_on_large_stack(interpret, &tail, interpreter_stack_bytes));
}
