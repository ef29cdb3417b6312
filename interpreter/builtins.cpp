// The built-in command table and the commands about the interpreter itself:
// ECHO, SET, CD, PATH, PROMPT, EXIT and the small ones.
#include "interpreter/builtins.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/platform/host.h"
#include "interpreter/dos_paths.h"
#include "interpreter/environment.h"
#include "interpreter/line_parser.h"
#include "interpreter/session.h"

namespace {

// An ON/OFF switch command (ECHO, BREAK, VERIFY): shows or sets `flag`.
void on_off_command(std::string_view args, const char* label, bool& flag) {
  std::string_view word = trim_blanks(args);
  if (word.empty()) write_out(std::string(label) + (flag ? " is on\n" : " is off\n"));
  else if (is_keyword(word, "on")) flag = true;
  else if (is_keyword(word, "off")) flag = false;
  else report_dos_error("Must specify ON or OFF");
}

void builtin_echo(std::string_view args) {
  // A '.' or ':' right after the name prints the rest literally: "echo." gives an empty line and
  // "echo.on" prints "on" instead of switching.
  if (!args.empty() && (args[0] == '.' || args[0] == ':')) {
    write_out(std::string(args.substr(1)) + "\n");
    return;
  }
  std::string_view word = trim_blanks(args);
  if (word.empty() || is_keyword(word, "on") || is_keyword(word, "off")) {
    on_off_command(args, "ECHO", session().echo_on);
    return;
  }
  // Only the one separator character is dropped, so further leading blanks are printed: two blanks
  // and "hi" give " hi". A non-empty word guarantees that args has a first character.
  write_out(std::string(args.substr(1)) + "\n");
}

void builtin_set(std::string_view args) {
  std::string_view text = trim_blanks(args);
  if (text.empty()) {
    for (const dos_variable& v : all_variables()) write_out(v.name + "=" + v.value + "\n");
    return;
  }
  // The first '=' splits, so A=b=c gives A the value "b=c". Blanks around it are kept, which makes
  // "A = b" set a name ending in a blank. A missing name or a missing '=' is an error.
  std::size_t eq = text.find('=');
  if (eq == 0 || eq == std::string_view::npos) {
    report_dos_error("Syntax error");
    return;
  }
  set_variable(text.substr(0, eq), text.substr(eq + 1));
}

void builtin_cd(std::string_view args) {
  std::string_view target = trim_blanks(args);
  if (target.empty()) {
    std::string cwd;
    if (host().current_directory(cwd)) write_out(cwd + "\n");
    return;
  }
  if (!host().change_directory(host_path(strip_quotes(target)))) report_dos_error("Invalid directory");
}

void builtin_path(std::string_view args) {
  std::string_view text = trim_blanks(args);
  // "path=dir" arrives here with its '=', because that character also ends a built-in's name.
  if (!text.empty() && text[0] == '=') text = trim_blanks(text.substr(1));
  if (text.empty()) {
    const std::string* path = find_variable("PATH");
    write_out(path && !path->empty() ? "PATH=" + *path + "\n" : std::string("No Path\n"));
    return;
  }
  // A lone ';' empties the path, after which a bare PATH answers "No Path".
  set_variable("PATH", text == ";" ? "" : text);
}

void builtin_prompt(std::string_view args) {
  std::string_view text = trim_blanks(args);
  // Blanks after the '=' are kept as part of the prompt. With nothing left the value is empty, and
  // prompt_text falls back to its default.
  if (!text.empty() && text[0] == '=') text = text.substr(1);
  set_variable("PROMPT", text);
}

void builtin_exit(std::string_view args) {
  std::string_view text = trim_blanks(args);
  // Without an argument the session's present status is the exit code; an argument without leading
  // digits, as in "exit abc", gives 0.
  int code = session_exit_status();
  if (!text.empty()) code = leading_number(text);
  // Nothing ends here: this only raises a flag, which run_batch tests before each line and before
  // starting a replacement.
  session().exit_requested = true;
  session().exit_code = code;
}

void builtin_ver(std::string_view) { write_out("\nTAV command.com Version 1.0\n\n"); }


void builtin_pause(std::string_view) {
  write_out("Press any key to continue . . .");
  // The prompt has no newline, so it is flushed before the read blocks.
  flush_out();
  std::string ignored;
  // The result is ignored, so the end of the input ends the pause as well. A whole line is
  // consumed, not a single key.
  read_input_line(ignored);
  write_out("\n");
}

void builtin_cls(std::string_view) {
  // Output sent to a file or pipe gets no escape sequences.
  if (platform::is_terminal(1)) write_out("\033[2J\033[H");
}

platform::calendar_time local_now() {
  return platform::local_calendar_time(std::uint64_t(std::time(nullptr)));
}

void builtin_date(std::string_view) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  platform::calendar_time t = local_now();
  char text[64];
  std::snprintf(text, sizeof text, "Current date is %s %02d-%02d-%04d\n", days[t.weekday], t.month,
                t.day, t.year);
  write_out(text);
}

void builtin_time(std::string_view) {
  platform::calendar_time t = local_now();
  // Twelve-hour clock: hour 0 shows as 12 with 'a', 12 as 12 with 'p', 13 as 1 with 'p'. The
  // hundredths are a fixed 00.
  int hour = t.hour % 12 == 0 ? 12 : t.hour % 12;
  char text[64];
  std::snprintf(text, sizeof text, "Current time is %2d:%02d:%02d.00%c\n", hour, t.minute, t.second,
                t.hour < 12 ? 'a' : 'p');
  write_out(text);
}

void builtin_break(std::string_view args) { on_off_command(args, "BREAK", session().break_on); }
void builtin_verify(std::string_view args) { on_off_command(args, "VERIFY", session().verify_on); }

void builtin_ctty(std::string_view args) {
  std::string_view name = trim_blanks(args);
  if (name.empty()) return report_dos_error("Required parameter missing");
  dos_device device = device_of(name);
  if (device == dos_device::none) return report_dos_error("Invalid device");
  // Flushed before the switch, so that output already written goes to the old console.
  flush_out();
  if (!set_console_to_null(device == dos_device::nul)) report_dos_error("Invalid device");
}

void builtin_vol(std::string_view args) {
  std::string_view drive = trim_blanks(args);
  if (!drive.empty() && !is_the_drive(drive))
    return report_dos_error(invalid_drive_message);
  write_out("\n" + volume_lines("."));
}

// Names must be in lower case, since is_keyword folds only the typed word. Aliases are rows of
// their own that share a function. The order of rows does not matter, because find_builtin takes
// the longest match.
const builtin_command builtin_table[] = {
    {"break", builtin_break},   {"call", builtin_call},     {"cd", builtin_cd},         {"chdir", builtin_cd},
    {"cls", builtin_cls},       {"copy", builtin_copy},     {"ctty", builtin_ctty},     {"date", builtin_date},
    {"del", builtin_del},       {"dir", builtin_dir},       {"echo", builtin_echo},     {"erase", builtin_del},
    {"exit", builtin_exit},     {"for", builtin_for},       {"goto", builtin_goto},     {"if", builtin_if},
    {"md", builtin_md},         {"mkdir", builtin_md},      {"path", builtin_path},     {"pause", builtin_pause},
    {"prompt", builtin_prompt}, {"rd", builtin_rd},         {"rem", builtin_rem},       {"ren", builtin_ren},
    {"rename", builtin_ren},    {"rmdir", builtin_rd},      {"set", builtin_set},       {"shift", builtin_shift},
    {"time", builtin_time},     {"type", builtin_type},     {"ver", builtin_ver},       {"verify", builtin_verify},
    {"vol", builtin_vol},
};

// Characters that may follow a built-in's name without a blank, as in "cd\dir", "dir/w" or
// "echo.".
bool ends_builtin_name(char c) {
  return c == '.' || c == '\\' || c == '/' || c == ':' || c == '+' || c == ';' || c == ',' || c == '=';
}

}  // namespace

// Reads an optional sign and the digits after it and stops at the first other character: "12ab"
// gives 12, "-5" gives -5, and "abc" or an empty word gives 0.
int leading_number(std::string_view word) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '-' || word[i] == '+')) negative = word[i++] == '-';
  long long value = 0;
  // Capping at 2^32 on every step keeps a long run of digits from overflowing, yet stays above
  // INT_MAX, so the final clamp still sees that the number was too large: 99999999999 ends as
  // 2147483647.
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i)
    value = std::min(value * 10 + (word[i] - '0'), 1LL << 32);
  if (negative) value = -value;
  return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Reads byte by byte so that nothing after the newline is taken from the descriptor; the rest
// stays there for the next reader. The newline and one '\r' before it are dropped.
bool read_input_line(std::string& line, int fd) {
  line.clear();
  char c;
  long n;
  while ((n = platform::read_some(fd, &c, 1)) == 1 && c != '\n') line += c;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // An empty line ended by a newline counts as read, and so does a last line without one. False
  // means that the input ended or failed with no text left to return.
  return n == 1 || !line.empty();
}

void builtin_rem(std::string_view) {}

// lower_word must already be in lower case; for two words of unknown case use same_without_case.
bool is_keyword(std::string_view word, std::string_view lower_word) {
  if (word.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(word[i]) != lower_word[i]) return false;
  return true;
}

bool same_without_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The word may run on past the name: "cd.." finds cd with name_length 2, which tells where the
// arguments begin. name_length is left untouched when nothing matches.
const builtin_command* find_builtin(std::string_view word, std::size_t& name_length) {
  const builtin_command* best = nullptr;
  for (const builtin_command& b : builtin_table) {
    std::string_view name = b.name;
    if (word.size() < name.size() || !is_keyword(word.substr(0, name.size()), name)) continue;
    // Without this test "rename" would also match "ren", and a program called "dirt" would run as
    // "dir".
    if (word.size() > name.size() && !ends_builtin_name(word[name.size()])) continue;
    if (!best || name.size() > std::string_view(best->name).size()) best = &b;
  }
  if (best) name_length = std::string_view(best->name).size();
  return best;
}

std::string prompt_text() {
  const std::string* spec = find_variable("PROMPT");
  // An unset and an empty PROMPT both give the default, the current directory and '>'.
  std::string_view p = spec && !spec->empty() ? std::string_view(*spec) : "$p$g";
  std::string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    // A '$' at the very end has no code after it and is printed as it stands.
    if (p[i] != '$' || i + 1 == p.size()) {
      out += p[i];
      continue;
    }
    // The increment consumes the code, so "$$p" prints "$p" rather than a '$' and the directory.
    // An unknown code prints nothing.
    switch (lower(p[++i])) {
      case 'p': {
        std::string cwd;
        if (host().current_directory(cwd)) out += cwd;
        break;
      }
      case 'g': out += '>'; break;
      case 'l': out += '<'; break;
      case 'b': out += '|'; break;
      case 'q': out += '='; break;
      case '$': out += '$'; break;
      case '_': out += '\n'; break;
      case 'e': out += '\033'; break;
      case 'h': out += '\b'; break;
      case 'n': out += dos_drive_letter; break;
      case 'v': out += "TAV command.com Version 1.0"; break;
      default: break;
    }
  }
  return out;
}

std::string volume_lines(const std::string& directory) {
  // A host file system has no label; its id stands in for the serial number.
  std::uint64_t id = platform::file_system_id(host_path(directory));
  // Folds the upper half of the 64-bit id into the lower, so that both affect the serial:
  // 0x100000002 gives 0000-0003.
  auto serial = std::uint32_t(id ^ (id >> 32));
  char text[128];
  std::snprintf(text, sizeof text,
                " Volume in drive %c has no label\n Volume Serial Number is %04X-%04X\n",
                dos_drive_letter, unsigned(serial >> 16), unsigned(serial & 0xFFFF));
  return text;
}

// The list of built-in commands in this text is written by hand, so a new row in builtin_table
// needs its name added here too.
const char* interpreter_help_text() {
  return "Runs DOS command lines.\n"
         "\n"
         "command.com [/C line]      run one line and exit\n"
         "command.com batch [args]   run a batch file\n"
         "command.com                read lines from standard input\n"
         "A newline in the /C text ends a line; the lines run in turn.\n"
         "\n"
         "Lines: < file, > file, >> file, a | b, %NAME%, %%, and in batch files %0-%9.\n"
         "NUL and CON name the null device and the console (the run's own input and output).\n"
         "Built-in commands: BREAK CALL CD CHDIR CLS COPY CTTY DATE DEL DIR ECHO ERASE EXIT\n"
         "FOR GOTO IF MD MKDIR PATH PAUSE PROMPT RD REM REN RENAME RMDIR SET SHIFT TIME\n"
         "TYPE VER VERIFY VOL. \"copy /b name+,,\" gives a file the current time.\n"
         "DATE and TIME show the date and time and never change the clock; BREAK and\n"
         "VERIFY only remember their setting; CTTY takes NUL and CON; CLS clears a terminal.\n"
         "Variable names are matched without case; SET writes them in upper case.\n"
         "The one drive is C: (the host's file tree).\n"
         "Other commands: name.com, name.exe, name.bat in the current directory and then\n"
         "along PATH (split at ';' and ':'), then the name itself along PATH.\n"
         "Exit status: the last program's exit code; else 2 when an error was written; else 0.\n";
}
