// Command scripts: the command text of a rule as the reader records it, and
// its printout.
#pragma once

struct file_node;

// A rule's command text and where it was written. Shared by every file the
// rule applies to; lives until the end of the run.
struct command_script {
  const char* text = nullptr;           // owned
  const char* makefile_name = nullptr;  // none for built-in and found-by-search scripts
  unsigned long line_number = 0;
};

// Prints the script for the data-base printout: where it was written, then
// each non-empty line without its leading white space, after a tab.
void dump_script(const command_script* script);
