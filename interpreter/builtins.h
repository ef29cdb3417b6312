// The built-in commands of command.com and the table that finds them.
//
// Each command takes the text after its name (with the separator that
// follows the name, so "echo." gets "."), its '%' forms expanded and its
// redirections already applied; it writes its output on standard output and
// its errors through `report_dos_error`.
#pragma once

#include <string>
#include <string_view>

using builtin_function = void (*)(std::string_view args);

struct builtin_command {
  const char* name;  // lower case
  builtin_function run;
};

// The built-in command named by the first word of a command, matched without
// case: the whole word, or a built-in name followed by one of ". \ / : + ; , ="
// ("cd..", "echo.", "dir/w"). `name_length` is set to the name's length.
const builtin_command* find_builtin(std::string_view word, std::size_t& name_length);

// The prompt text from PROMPT (default "$p$g"), used to echo batch lines.
std::string prompt_text();

// The two lines DOS shows about the drive (VOL, and DIR above its listing):
// its label and its serial number, taken from the file system holding
// `directory`.
std::string volume_lines(const std::string& directory);

// Reads one line from `fd` (standard input unless given) a byte at a time,
// so that a program started later reads what follows; a '\r' before the
// line end is dropped. False at the end of input.
bool read_input_line(std::string& line, int fd = 0);

// Matches a word without case against a lower-case keyword.
bool is_keyword(std::string_view word, std::string_view lower);

// Compares two words with ASCII letters matched without case.
bool same_without_case(std::string_view a, std::string_view b);

// The leading decimal number of a word (an optional sign, then digits; 0
// when there are none), held at the bounds of an int when it is longer.
int leading_number(std::string_view word);

// Command bodies shared between the units that define them.
void builtin_rem(std::string_view args);
void builtin_if(std::string_view args);
void builtin_for(std::string_view args);
void builtin_copy(std::string_view args);
void builtin_del(std::string_view args);
void builtin_ren(std::string_view args);
void builtin_md(std::string_view args);
void builtin_rd(std::string_view args);
void builtin_type(std::string_view args);
void builtin_dir(std::string_view args);
void builtin_goto(std::string_view args);
void builtin_call(std::string_view args);
void builtin_shift(std::string_view args);

// The help text printed for "/?".
const char* interpreter_help_text();
