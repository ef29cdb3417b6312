// Running command.com lines: a line is expanded, split into the commands of
// its pipe, redirected, and each command is found (a built-in command, a
// batch file, or a program along PATH) and run.
//
// A single command runs inside the interpreter with its redirections applied
// to the interpreter's own standard input and output for the time it runs.
// The commands of a pipe run in child processes joined by real pipes: a
// program is executed directly, anything else runs in a copy of the
// interpreter, whose changes (SET, CD) therefore do not outlive the pipe.
#pragma once

#include <string>
#include <string_view>

// Runs one line as typed or read from a batch file: '%' forms expanded, a
// leading '@' dropped, REM lines ignored.
void run_line(std::string_view line);

// Runs one command whose '%' forms and redirections are already dealt with
// (the command of IF and FOR, of CALL). `called`: a batch file returns to
// the caller instead of replacing the running one.
void run_command(std::string_view text, bool called);

// Runs a program found at `path` with the argument text `tail`, split by the
// DOS runtime rules; records its exit code.
void run_program(const std::string& path, std::string_view tail);
