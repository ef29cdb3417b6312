// The program driver: start-up in its fixed order, the four run phases
// (start-up, reading, remaking the makefiles, updating the goals) and
// `terminate_program`, the single orderly way out of a run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct dep_link;
struct file_node;

namespace driver {

// The current directory at start-up exactly as read, when it could be read.
extern bool has_entry_directory;
extern std::string entry_directory;
// The normalised directory the run works in after every --directory change.
extern bool has_work_directory;
extern std::string work_directory;
// The goals named on the command line, in order.
extern dep_link* goal_list;

// Runs the program; never returns.
[[noreturn]] void run(int argc, char** argv);

// Ends the run with `status` after the clean-up (once per process).
[[noreturn]] void terminate_program(int status);

// A "-" given to --file (a pointer into the argument it came from) and the
// temporary copy that took its place.
struct stdin_file_argument {
  const char* given;
  std::string copy;
};

// For a restart: each argument through which --file received "-" names the
// copy instead, whatever its form ("-f -", "-f-", "-kf -", "--file=-",
// "--makefile -"), so the new process reads what this one read.
void point_file_arguments_at_copies(std::vector<char*>& args,
                                    const std::vector<stdin_file_argument>& copies);

// Deletes the temporary copies of standard-input makefiles (also those a
// restart handed over); the end of the run and an interrupt call it.
void remove_stdin_makefiles();

// The MAKEFLAGS word naming the job server this run serves or joined; ""
// when it takes part in none.
std::string job_server_auth_word();

// The record for a goal, --old-file or --what-if name ("~" expanded, "./"
// prefixes dropped).
file_node* enter_goal_file(std::string_view name);

}  // namespace driver
