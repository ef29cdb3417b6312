// Program launch: long argument lists passed through the environment, and
// replacing the running program for a restart.
#pragma once

#include <string>
#include <vector>

// Replaces argc/argv by a long argument vector passed in the environment
// ("_argc", "_argv0", ...), when one is there.
void recover_arguments(int& argc, char**& argv);

// Replaces the running program by a new run of itself; never returns
// (status 127 when the program cannot be started).
[[noreturn]] void replace_process(char** argv, char** envp);

// One command's program, started. Unlike the DOS spawn, which waited, the
// child runs on and job control collects it (platform::wait_for_child).
struct started_program {
  int result = 0;  // 0 started (`pid` set); 2 no program file found; -1 cannot be run
  long pid = 0;
  std::string response_file;  // deleted by `program_ended`; "" when none
};

// Finds the program `name` (extension probing along PATH of `envp`) and
// starts it with `argv` (argv[0] as the command wrote it) and `envp`;
// standard input is shared when `gets_stdin`, else /dev/null.
started_program spawn_program(const std::string& name, const std::vector<std::string>& argv,
                              char** envp, bool gets_stdin);

// The child of `p` has ended: its response file goes.
void program_ended(started_program& p);
