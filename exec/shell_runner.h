// The runner behind $(shell COMMAND) and the `!=` assignment: the command is
// split by the interpreter choice of a target's command line (so a makefile
// that sets SHELL = command.com gets DOS semantics here too) and run with
// the make's environment and exported variables, in the current directory,
// standard input /dev/null, standard error shared, standard output read
// through a pipe.
#pragma once

#include <string>
#include <string_view>

// The command's standard output, unchanged. A command that cannot start is
// reported by name and gives ""; its exit status is not looked at. A
// recorded interrupt stops the child and ends the run with the usual
// clean-up.
std::string run_shell_command(std::string_view command);

// Makes run_shell_command the runner of language/shell_command.h.
void install_shell_runner();
