// Command-line construction: a command's text becomes the argument vector of
// the program to start, directly when the text is simple, or the command
// interpreter named by SHELL with the whole text when it needs one.
#pragma once

#include <string>
#include <vector>

struct file_node;

// Set by every split: the last command went to the command interpreter.
extern bool ran_through_interpreter;

// Splits `text` for the interpreter `shell` (none: "command.com") with the
// field separators `ifs` (none: the usual blanks). The words, or none for an
// empty command. When `end` is given and the command holds a newline outside
// quotes, the words stop there and *end points at it (the rest is the next
// command of the same line); otherwise *end is null.
std::vector<std::string> split_command_line(const char* text, const char** end,
                                            const char* shell, const char* ifs);

// As split_command_line with SHELL and IFS expanded for `file` (undefined
// variables not warned about meanwhile).
std::vector<std::string> build_command_argv(const char* text, const char** end, file_node* file);
