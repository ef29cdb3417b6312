// Running a command for its output: $(shell COMMAND) and the `!=`
// assignment. Running a program is the business of a higher floor, which
// installs the runner at start-up; this unit owns only the hook and the one
// rule both users share for turning output into a value.
#pragma once

#include <string>
#include <string_view>

// Runs `command` (already expanded) and gives what it wrote on standard
// output, unchanged. A command that cannot start is reported by the runner
// and gives "".
using shell_command_runner = std::string (*)(std::string_view command);

// Installs the runner; nullptr leaves none, and every command then gives "".
void set_shell_command_runner(shell_command_runner runner);

// The command's output as a value: final newlines removed, every other
// newline turned into a space.
std::string shell_command_value(std::string_view command);

// The rule of shell_command_value applied to output already read.
std::string output_as_value(std::string output);
