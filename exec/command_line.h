// Command-line construction: a command's text becomes the argument vector of
// the program to start, directly when the text is simple, or the command
// interpreter named by SHELL with the whole text when it needs one.
//
// The base name of SHELL picks one of three kinds, compared exactly:
// "command"/"command.com", "4dos"/"ndos" (with or without ".com"), and any
// other, taken for a Unix-like shell. For the two DOS kinds a command is
// split into words (blanks separate, single quotes group, a backslash takes
// the next character literally, backslash-newline joins) unless it holds a
// metacharacter of the kind, starts with a built-in command of the kind,
// assigns before its first plain word, leaves a quote open, or IFS holds
// anything but blanks and newlines; then the vector is SHELL and " /c "
// followed by the whole text (its first word with '\' separators). A shell
// gets SHELL, "-c" and the text as one word (a leading blank added when
// that is what keeps its double quotes on the way), unless the caller asks
// for native programs: then a command the shell would only split at blanks
// and run (plain words, the first one naming a program, not a reserved word
// or built-in of a POSIX shell, and no assignment) is split at blanks and
// its program started directly, as the shell would have started it.
#pragma once

#include <string>
#include <vector>

struct file_node;

// Splits `text` for the interpreter `shell` (none or "": "/bin/sh") with the
// field separators `ifs` (none: the usual blanks). The words, or none for an
// empty command. When `end` is given and the command holds a newline outside
// quotes, the words stop there and *end points at it (the rest is the next
// command of the same line); otherwise *end is null and every interpreter
// gets the newlines with the rest. With `native`, a command for a POSIX
// shell that needs none is split at blanks and *native set: its first word
// is a program to find along PATH and run with exactly these arguments.
// `*shell_text`, when given, tells whether the words are a shell's
// "SHELL -c TEXT" (see spawn_shell_command).
std::vector<std::string> split_command_line(const char* text, const char** end,
                                            const char* shell, const char* ifs,
                                            bool* native = nullptr, bool* shell_text = nullptr);

// As split_command_line with SHELL and IFS expanded for `file` (undefined
// variables not warned about meanwhile).
std::vector<std::string> build_command_argv(const char* text, const char** end, file_node* file,
                                            bool* native = nullptr, bool* shell_text = nullptr);

// Lets the program launch read ENVARGS and ATFILEARGS from the variables;
// build_command_argv does it for each command.
void connect_launch_to_variables();
