// A file's commands made ready to run: its automatic variables defined and
// its script lines expanded for it.
#pragma once

#include <string>
#include <vector>

struct file_node;

// Whether the text holds a command at all: anything beyond white space and
// the '-' and '@' prefixes.
bool holds_a_command(const char* text);

// Defines $@ $< $* $% $+ $^ $? in the file's own variable set (the D and F
// forms follow from them); order-only dependencies are in none of them.
// $+ keeps repeated names; the others see the list after duplicates are
// dropped.
void set_automatic_variables(file_node* file);

// Drops every later dependency whose name repeats an earlier one; the order
// of the rest stays.
void remove_duplicate_dependencies(file_node* file);

// The file's script lines (split already), each expanded for the file, with
// backslash-newlines inside variable references joined first.
std::vector<std::string> expand_command_lines(file_node* file);
