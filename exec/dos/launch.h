// Program launch: finding a command's program with DOS extension probing,
// passing its arguments (tail, environment form or response file, see
// argument_passing.h), batch files through their interpreter, long argument
// lists passed to this program in the environment, and replacing the
// running program for a restart.
#pragma once

#include <string>
#include <vector>

// Replaces argc/argv by a long argument vector passed in the environment
// ("_argc", "_argv1", ...) when the command line is empty and "_argc" holds
// a count of at least 1 (another value is ignored); a count naming an entry
// the environment lacks is fatal. The protocol's entries ("_arg...") leave
// the process environment in every case.
void recover_arguments(int& argc, char**& argv);

// Replaces the running program by a new run of itself; never returns
// (status 127 when the program cannot be started).
[[noreturn]] void replace_process(char** argv, char** envp);

// Finds `name` as a native program along `path_list` (":/bin:/usr/bin" when
// none or empty); a name holding a directory separator is taken as written.
bool locate_program(const std::string& name, const char* path_list, std::string& found);

// One command's program, started. Unlike the DOS spawn, which waited, the
// child runs on and job control collects it (platform::wait_for_child).
struct started_program {
  // 0 started (`pid` set). Otherwise no child runs and the result is the
  // command's status, errno telling why: 2 no program file found (ENOENT,
  // nothing reported); 1 the program was found but could not be loaded
  // (reported); -1 it cannot be run at all, which job control reports as
  // signal 127: its arguments or environment could not be passed
  // (reported), or the host had no process to give (EAGAIN or ENOMEM, not
  // reported: the caller tells).
  int result = 0;
  long pid = 0;
  // A response file or a shell's script, deleted by `program_ended`; "" none.
  std::string response_file;
};

// The standard streams and descriptors a started program gets: standard
// input this process's own when `shares_stdin`, else /dev/null; standard
// output and error the descriptors given (-1: shared); the descriptors in
// `inherited` stay open in it under their own numbers.
struct child_streams {
  bool shares_stdin = false;
  int output = -1;
  int error_output = -1;
  const std::vector<int>* inherited = nullptr;
};

// Finds the program `name` (extension probing along PATH of `envp`; a
// command.com found nowhere is the one beside this program) and starts it
// with `argv` (argv[0] as the command wrote it) and `envp`.
started_program spawn_program(const std::string& name, const std::vector<std::string>& argv,
                              char** envp, const child_streams& streams = {});

// As spawn_program, for a shell's command "SHELL -c TEXT" (`argv`): a text
// the host cannot pass as one argument (or with `envp` at all) reaches the
// shell as a script file instead, "SHELL FILE", which it runs with the same
// quoting and status ($0 names the file). The file is made with mkstemp and
// goes when the child ended (`program_ended`).
started_program spawn_shell_command(const std::vector<std::string>& argv, char** envp,
                                    const child_streams& streams = {});

// Starts the program found at `path` as spawn_program does.
started_program run_found_program(const std::string& path, const std::vector<std::string>& argv,
                                  char** envp, const child_streams& streams = {});

// Starts a command a POSIX shell would have started itself: `argv[0]` found
// along PATH of `envp` as a native program (one holding '/' where it says)
// and given exactly `argv`; a file that is no executable format runs as a
// shell script, as the shell would run it. Results as spawn_program's.
started_program spawn_native_program(const std::vector<std::string>& argv, char** envp,
                                     const child_streams& streams = {});

// What a command's argument vector is, as its split said: a program's for
// the DOS-style launch, a native program's own, or a shell's "SHELL -c
// TEXT".
enum class command_form { program, native, shell_text };

// Starts the vector by the launch its form calls for.
started_program start_command(command_form form, const std::vector<std::string>& argv,
                              char** envp, const child_streams& streams = {});

// The child of `p` has ended: its response file goes.
void program_ended(started_program& p);
