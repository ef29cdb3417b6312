// IF and FOR: the commands that run another command.
#include "base/platform/host.h"
#include "interpreter/batch.h"
#include "interpreter/builtins.h"
#include "interpreter/dos_paths.h"
#include "interpreter/execute.h"
#include "interpreter/line_parser.h"
#include "interpreter/session.h"
#include "interpreter/wildcards.h"

namespace {

// Cuts the next blank-separated word (quotes group) off the front of `rest`.
std::string_view take_word(std::string_view& rest) {
  command_words w = split_command_name(rest);
  rest = w.args;
  return w.name;
}

// EXIST: a file or directory matching the name; "dir\NUL" tests that the
// directory exists, as on DOS.
bool name_exists(std::string_view name) {
  std::string written = strip_quotes(name);
  // A device name exists wherever its directory does: "sub\NUL" depends on "sub", while a plain
  // "NUL" or "CON" names no directory and so holds at once.
  if (device_of(written) != dos_device::none) {
    std::string dir = split_directory(written).directory;
    return dir.empty() || host().stat_path(host_path(dir)).exists;
  }
  return !expand_dos_wildcard(written, false).empty();
}

// Reads "A==B" (blanks allowed around "=="); false when malformed.
bool read_comparison(std::string_view& rest, bool& holds) {
  rest = trim_blanks(rest);
  std::size_t i = 0;
  bool quoted = false;
  for (; i < rest.size(); ++i) {
    // Quotes stay in the text and hide blanks and "==", so `"a b"=="a b"` has `"a b"` as its left
    // side. A lone '=' does not end the side, and an unclosed quote runs to the end, which leaves
    // no "==" to find.
    if (rest[i] == '"') quoted = !quoted;
    else if (!quoted && (is_line_blank(rest[i]) || rest.substr(i, 2) == "==")) break;
  }
  std::string_view left = rest.substr(0, i);
  rest = trim_blanks(rest.substr(i));
  if (rest.substr(0, 2) != "==") return false;
  rest = trim_blanks(rest.substr(2));
  std::string_view right = take_word(rest);
  holds = left == right;
  // One empty side is well formed but does not hold, as in "==b"; two empty sides are malformed.
  return !right.empty() || !left.empty();
}

// The items of a FOR set: separated by blanks, ',' and ';'; wildcards expand
// to the files they match.
std::vector<std::string> for_items(std::string_view set) {
  std::vector<std::string> items;
  for (std::string& word : split_batch_arguments(set)) {
    if (!has_dos_wildcards(word)) {
      items.push_back(std::move(word));
      continue;
    }
    for (std::string& match : expand_dos_wildcard(strip_quotes(word), true)) items.push_back(std::move(match));
  }
  return items;
}

// Scans once from left to right and does not look again at an inserted item, so a file name
// containing the variable's text stays as it is. The match is case-sensitive. `variable` must not
// be empty, or the scan would stop advancing; builtin_for passes two characters.
std::string substitute(std::string_view command, std::string_view variable, std::string_view item) {
  std::string out;
  for (std::size_t i = 0; i < command.size();) {
    if (command.substr(i, variable.size()) == variable) {
      out += item;
      i += variable.size();
    } else {
      out += command[i++];
    }
  }
  return out;
}

}  // namespace

void builtin_if(std::string_view args) {
  std::string_view rest = trim_blanks(args);
  std::string_view word = take_word(rest);
  bool negate = is_keyword(word, "not");
  if (negate) word = take_word(rest);
  bool holds = false;
  if (is_keyword(word, "exist")) {
    std::string_view name = take_word(rest);
    if (name.empty()) return report_dos_error("Syntax error");
    holds = name_exists(name);
  } else if (is_keyword(word, "errorlevel")) {
    std::string_view number = take_word(rest);
    if (number.empty()) return report_dos_error("Syntax error");
    // Holds for the given number and all higher codes: after a program ended with 2, "errorlevel
    // 1" holds and "errorlevel 3" does not.
    holds = session().last_program_code >= leading_number(number);
  } else {
    // The words taken above may have cut into "A==B", so the comparison is read again from the
    // start of the arguments, past NOT if there was one.
    rest = args;
    if (negate) {
      rest = trim_blanks(rest);
      take_word(rest);
    }
    if (!read_comparison(rest, holds)) return report_dos_error("Syntax error");
  }
  rest = trim_blanks(rest);
  if (rest.empty()) return report_dos_error("Syntax error");
  if (holds != negate) run_command(rest, false);
}

void builtin_for(std::string_view args) {
  std::string_view rest = trim_blanks(args);
  std::string_view variable = take_word(rest);
  std::string_view in = take_word(rest);
  rest = trim_blanks(rest);
  std::size_t close = rest.find(')');
  if (variable.size() != 2 || variable[0] != '%' || !is_keyword(in, "in") || rest.empty() || rest[0] != '(' ||
      close == std::string_view::npos)
    return report_dos_error("Syntax error");
  // The first ')' ends the set: for "(a b) do ..." `close` is 4 and the set is the three
  // characters "a b".
  std::string_view set = rest.substr(1, close - 1);
  rest = rest.substr(close + 1);
  std::string_view keyword = take_word(rest);
  std::string_view command = trim_blanks(rest);
  if (!is_keyword(keyword, "do") || command.empty()) return report_dos_error("Syntax error");
  std::string_view first = split_command_name(command).name;
  if (is_keyword(first, "for")) return report_dos_error("FOR cannot be nested");
  batch_context* batch = current_batch();
  // The items are collected in full before the first run, so files the command creates do not join
  // the loop.
  for (const std::string& item : for_items(set)) {
    std::string line = substitute(command, variable, item);
    // In a batch file with ECHO on, DOS shows each command FOR runs.
    if (batch && session().echo_on && !line.empty() && line[0] != '@')
      write_out(prompt_text() + line + "\n");
    run_command(line, false);
    // Without this check, a command that jumped or ended the batch file would run again for the
    // remaining items. Outside a batch file only the exit request counts.
    if (session().exit_requested || (batch && (batch->ended || batch->jumped))) break;
  }
}
