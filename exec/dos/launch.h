// Program launch: long argument lists passed through the environment, and
// replacing the running program for a restart.
#pragma once

// Replaces argc/argv by a long argument vector passed in the environment
// ("_argc", "_argv0", ...), when one is there.
void recover_arguments(int& argc, char**& argv);

// Replaces the running program by a new run of itself; never returns
// (status 127 when the program cannot be started).
[[noreturn]] void replace_process(char** argv, char** envp);
