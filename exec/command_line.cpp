#include "exec/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "base/switch_values.h"
#include "exec/dos/argument_passing.h"
#include "exec/dos/dos_args.h"
#include "language/expand.h"
#include "language/variables.h"

namespace {

constexpr std::array<std::string_view, 31> cmd_builtins{
    "break", "call",   "ctty",  "cd",  "chdir", "cls",   "copy", "date",  "del",    "dir", "erase",
    "exit",  "for",    "goto",  "if",  "md",    "mkdir", "path", "pause", "prompt", "rd",  "rem",
    "ren",   "rename", "rmdir", "set", "shift", "time",  "type", "ver",   "verify"};

constexpr std::array<std::string_view, 28> ndos_builtins{
    "alias", "attrib", "beep", "cd",     "cdd", "chdir", "copy",     "del",  "dir",  "echo",
    "erase", "except", "for",  "global", "if",  "iff",   "keystack", "md",   "move", "popd",
    "pushd", "rd",     "ren",  "rename", "set", "timer", "unalias",  "unset"};

// SHELL's built-in value: what runs a command when no makefile named another.
constexpr const char* default_shell = "/bin/sh";

enum class interpreter_kind { command_com, four_dos, shell };

// What a kind of interpreter treats specially. `builtins` is empty for the
// shell kind, whose commands never reach the word walk.
struct interpreter_traits {
  interpreter_kind kind;
  const char* metacharacters;
  const std::string_view* builtins;
  std::size_t builtin_count;
  char switch_character;
};

// The name after the last '/', '\' or ':' that has something after it.
std::string_view interpreter_base_name(std::string_view shell) {
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < shell.size(); ++i)
    if (shell[i] == '/' || shell[i] == '\\' || shell[i] == ':') start = i + 1;
  return shell.substr(start);
}

interpreter_traits traits_of(std::string_view shell) {
  std::string_view base = interpreter_base_name(shell);
  if (base == "command" || base == "command.com")
    return {interpreter_kind::command_com, "<|>%", cmd_builtins.data(), cmd_builtins.size(), '/'};
  if (base == "4dos" || base == "4dos.com" || base == "ndos" || base == "ndos.com")
    return {interpreter_kind::four_dos, "<|>^&%", ndos_builtins.data(), ndos_builtins.size(), '/'};
  // '%' is not special to such a shell, but the rewritten text is split once
  // more by COMMAND.COM rules, where an unquoted '%' would hand it over to
  // COMMAND.COM.
  return {interpreter_kind::shell, "#;\"*?[]&|<>(){}$`^", nullptr, 0, '-'};
}

bool is_builtin(const interpreter_traits& t, std::string_view word) {
  for (std::size_t i = 0; i < t.builtin_count; ++i)
    if (t.builtins[i] == word) return true;
  return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return p;
}

// Words of a simple command, or false when it needs the interpreter. `*end`
// is set when a newline outside quotes (or, within quotes, one that leaves
// the quotes open) cut the walk.
bool split_directly(const char* text, const char** end, const interpreter_traits& traits,
                    std::vector<std::string>& words) {
  std::string word;
  bool word_started = false;  // an empty quoted word ('') still counts
  bool in_quotes = false;
  bool word_has_equals = false;
  bool plain_word_seen = false;

  // Closes the current word at a blank; false when that decides for the
  // interpreter.
  auto end_word = [&]() {
    plain_word_seen |= !word_has_equals;
    if (word_has_equals && !plain_word_seen) return false;
    word_has_equals = false;
    if (words.empty() && is_builtin(traits, word)) return false;
    words.push_back(std::move(word));
    word.clear();
    word_started = false;
    return true;
  };

  const char* p = text;
  while (*p) {
    char c = *p;
    if (in_quotes) {
      if (c == '\'') {
        in_quotes = false;
        ++p;
      } else if (c == '\\' && p[1] == '\n') {
        p += 2;
        if (*p == '\t') ++p;
        if (!*p) break;
        word += *p++;
      } else if (c == '\n' && end) {
        *end = p;
        break;
      } else {
        word += c;
        ++p;
      }
      continue;
    }
    if (std::strchr(traits.metacharacters, c)) return false;
    switch (c) {
      case ' ':
      case '\t':
        if ((!word.empty() || word_started) && !end_word()) return false;
        p = skip_blanks(p);
        continue;
      case '\n':
        if (end) {
          *end = p;
          goto walk_ended;
        }
        word += c;
        break;
      case '\'':
        in_quotes = word_started = true;
        break;
      case '=':
        if (!plain_word_seen) return false;
        word += c;
        word_has_equals = true;
        break;
      case '\\':
        if (p[1] == '\n') {
          p += 2;
          if (*p == '\t') ++p;
          if (!word.empty() || word_started) {
            if (!end_word()) return false;
          }
          p = skip_blanks(p);
          continue;
        }
        if (p[1]) word += p[1], ++p;
        break;
      default:
        word += c;
    }
    ++p;
  }
walk_ended:
  if (in_quotes) return false;
  if (!word.empty() || word_started) words.push_back(std::move(word));
  if (words.size() == 1 && is_builtin(traits, words[0])) return false;
  return true;
}

// COMMAND.COM and 4DOS take the whole text after "/c"; the program word
// gets DOS separators.
std::vector<std::string> dos_interpreter_vector(const char* text, const char* shell,
                                                const interpreter_traits& traits) {
  std::string line = " -c ";
  line[1] = traits.switch_character;
  std::size_t first = line.size();
  line += text;
  for (std::size_t i = first; i < line.size() && !std::strchr(" \t\n", line[i]); ++i)
    if (line[i] == '/') line[i] = '\\';
  return {shell, std::move(line)};
}

// "SH -c TEXT" with every character the COMMAND.COM split would act on
// escaped, so that split gives back SH, "-c" and the text as one word.
std::string shell_command_text(const char* text, const char** end, const char* shell,
                               const interpreter_traits& traits) {
  std::string out = shell;
  out += " -c ";
  // The text reaches the shell through a DOS command tail, split again by
  // the Microsoft rules, which take away the double quotes (and backslashes
  // before them) of an argument written unquoted; only one that holds a
  // blank is quoted, so a leading blank, which the shell skips, makes the
  // text such an argument.
  std::string_view whole(text);
  std::size_t length = end ? std::min(whole.find('\n'), whole.size()) : whole.size();
  if (whole.substr(0, length).find('"') != std::string_view::npos &&
      !needs_dos_quotes(whole.substr(0, length)))
    out += "\\ ";
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (c == '\n') {
      if (end) {
        *end = p;
        break;
      }
      out += "'\n'";  // kept whole: escaped, it would join the lines
      continue;
    }
    if (c == '\\' && p[1] == '\n') {
      out += "\\ ";
      p += 2;
      if (*p == '\t') ++p;
      while (is_blank(*p)) ++p;
      --p;
      continue;
    }
    if (c == '\\' || c == '\'' || c == '%' || std::isspace((unsigned char)c) ||
        std::strchr(traits.metacharacters, c))
      out += '\\';
    out += c;
  }
  return out;
}

const std::string* make_variable_value(std::string_view name) {
  const variable_record* v = find_variable(name);
  return v ? &v->value : nullptr;
}

}  // namespace

namespace {

// What a POSIX shell would do something of its own with: its reserved words,
// the built-ins that are no programs (or act on the shell itself), and those
// it runs in place of a program of the same name. Their output is the
// shell's (`echo -e x` prints "-e x" from dash, "x" from coreutils), and the
// shell costs less to start than such a program does.
constexpr std::array<std::string_view, 52> posix_shell_words{
    "!",      "{",       "}",     "case",   "do",      "done",   "elif",   "else",  "esac",
    "fi",     "for",     "if",    "in",     "then",    "until",  "while",  ".",     ":",
    "alias",  "bg",      "break", "cd",     "command", "continue", "eval", "exec",  "exit",
    "export", "fc",      "fg",    "getopts", "hash",   "jobs",   "read",   "readonly", "return",
    "set",    "shift",   "times", "trap",   "type",    "ulimit", "umask",  "unset",
    "[",      "echo",    "false", "kill",   "printf",  "pwd",    "test",   "true"};

// Whether a POSIX shell would run `c` as it stands inside a word: anything
// else (quotes, escapes, expansions, redirections, globs, separators, '~')
// is the shell's.
bool plain_for_posix_shell(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_./,:+@%-=", c);
}

// The words of a command a POSIX shell would only split at blanks and run:
// its first word a program (no assignment, no reserved word or built-in),
// nothing else special anywhere. False when it needs the shell. With `end`,
// a newline ends the command as for the other kinds.
bool split_for_posix_shell(const char* text, const char** end, std::vector<std::string>& words) {
  const char* p = text;
  std::string word;
  for (;; ++p) {
    char c = *p;
    if (c == ' ' || c == '\t' || c == '\0' || (c == '\n' && end)) {
      if (!word.empty()) {
        if (words.empty() && (word.find('=') != std::string::npos ||
                              std::find(posix_shell_words.begin(), posix_shell_words.end(),
                                        word) != posix_shell_words.end()))
          return false;
        words.push_back(std::move(word));
        word.clear();
      }
      if (c == '\0') break;
      if (c == '\n') {
        *end = p;
        break;
      }
      continue;
    }
    if (!plain_for_posix_shell(c)) return false;
    word += c;
  }
  return !words.empty();
}

}  // namespace

std::vector<std::string> split_command_line(const char* text, const char** end, const char* shell,
                                            const char* ifs, bool* native, bool* shell_text) {
  if (native) *native = false;
  if (end) *end = nullptr;
  if (shell_text) *shell_text = false;
  text = skip_blanks(text);
  if (!*text) return {};
  if (!shell || !*shell) shell = default_shell;
  const interpreter_traits traits = traits_of(shell);

  if (traits.kind != interpreter_kind::shell && !(ifs && ifs[std::strspn(ifs, " \t\n")] != '\0')) {
    std::vector<std::string> words;
    if (split_directly(text, end, traits, words)) return words;
  }

  if (traits.kind == interpreter_kind::shell) {
    if (end && *text == '\n') {  // an empty command before the next one
      *end = text;
      return {};
    }
    if (native && !(ifs && ifs[std::strspn(ifs, " \t\n")] != '\0')) {
      std::vector<std::string> words;
      const char* cut = nullptr;
      if (split_for_posix_shell(text, end ? &cut : nullptr, words)) {
        if (end) *end = cut;
        *native = true;
        return words;
      }
    }
    if (end) *end = nullptr;
    std::string line = shell_command_text(text, end, shell, traits);
    std::vector<std::string> words =
        split_command_line(line.c_str(), nullptr, "command.com", nullptr);
    if (shell_text) *shell_text = words.size() == 3;
    return words;
  }
  // The interpreter gets everything, newlines included.
  if (end) *end = nullptr;
  return dos_interpreter_vector(text, shell, traits);
}

void connect_launch_to_variables() { set_variable_value_lookup(make_variable_value); }

std::vector<std::string> build_command_argv(const char* text, const char** end, file_node* file,
                                            bool* native, bool* shell_text) {
  connect_launch_to_variables();  // for the launch that follows
  std::string shell = expand_quietly("$(SHELL)", file);
  std::string ifs = expand_quietly("$(IFS)", file);
  return split_command_line(text, end, shell.c_str(), ifs.empty() ? nullptr : ifs.c_str(),
                            native, shell_text);
}
