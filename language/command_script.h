// Command scripts: the command text of a rule as the reader records it, its
// split into lines with their prefix flags, and its printout.
#pragma once

#include <string>
#include <vector>

struct file_node;

// Per-line flags, from the '+', '@' and '-' prefixes; a line naming $(MAKE)
// or ${MAKE} counts as recursive too.
enum line_flag : unsigned char {
  line_recursive = 1,
  line_silent = 2,
  line_ignore_errors = 4,
};

// A rule's command text and where it was written. Shared by every file the
// rule applies to; lives until the end of the run. `lines` and `line_flags`
// are filled once, by the first `split_script`, and never change afterwards.
struct command_script {
  const char* text = nullptr;           // owned
  const char* makefile_name = nullptr;  // none for built-in and found-by-search scripts
  unsigned long line_number = 0;
  bool is_split = false;
  std::vector<std::string> lines;  // without their newline; a backslash-newline stays inside
  std::vector<unsigned char> line_flags;
  bool any_recursive = false;
};

// A new empty script, listed so that `reset_command_scripts` frees it.
command_script* new_command_script();
// Frees every script made by `new_command_script`, with its text (tests,
// fuzzing).
void reset_command_scripts();

// Splits the text into lines and works out each line's flags; nothing for
// none or an already split script.
void split_script(command_script* script);

// Prints the script for the data-base printout: where it was written, then
// each non-empty line without its leading white space, after a tab.
void dump_script(const command_script* script);
