#include "exec/dos/launch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory.h"
#include "base/messages.h"
#include "base/platform/host.h"
#include "base/switch_values.h"
#include "base/temp_files.h"
#include "base/text_utils.h"
#include "exec/dos/argument_passing.h"
#include "exec/dos/program_search.h"

namespace {

// The value of an environment's first "NAME=" entry, or null.
const char* environment_value(char** envp, std::string_view name) {
  for (char** e = envp; e && *e; ++e)
    if (std::strncmp(*e, name.data(), name.size()) == 0 && (*e)[name.size()] == '=')
      return *e + name.size() + 1;
  return nullptr;
}

// Where an install puts command.com, relative to the program's directory
// (the build passes its own layout).
#ifndef TAV_BUNDLED_DIRECTORY
#define TAV_BUNDLED_DIRECTORY "../libexec/tavmake"
#endif

// `relative` taken from `directory` (a resolved path, so "../" may drop a
// component by its text).
std::string from_directory(std::string directory, std::string_view relative) {
  while (relative.starts_with("../")) {
    relative.remove_prefix(3);
    directory.erase(directory.empty() ? 0 : directory.rfind('/'));
  }
  return directory + "/" + std::string(relative);
}

// The command.com built with this program: beside it (the build tree), else
// where the install put it; "" when there is none.
std::string bundled_command_com() {
  std::string self = platform::self_executable();
  if (self.empty()) return {};
  std::string directory = self.substr(0, self.rfind('/'));
  for (const std::string& path : {directory + "/command.com",
                                  from_directory(directory, TAV_BUNDLED_DIRECTORY "/command.com")}) {
    file_status st = host().stat_path(path);
    if (st.exists && st.is_regular && st.is_executable) return path;
  }
  return {};
}

// A command.com that the search does not find is the bundled one.
std::string with_bundled_fallback(std::string found, std::string_view name) {
  if (found.empty() && dos_base_name(name) == "command.com") return bundled_command_com();
  return found;
}

// The interpreter of batch files: COMSPEC when set, searched like any
// program (a path longer than DOS allowed is used whole), else the bundled
// command.com. One that is found nowhere is tried as written, so its
// launch fails with the host's reason.
std::string batch_interpreter(char** envp, const char* path_list) {
  const char* comspec = environment_value(envp, "COMSPEC");
  if (!comspec) comspec = platform::get_env("COMSPEC");
  if (comspec && *comspec) {
    std::string written = canonical_path(comspec);
    std::string found = with_bundled_fallback(search_dos_program(written, path_list), written);
    return found.empty() ? written : found;
  }
  std::string bundled = bundled_command_com();
  if (!bundled.empty()) return bundled;
  std::string found = search_dos_program("command.com", path_list);
  return found.empty() ? "command.com" : found;
}

started_program cannot_pass_arguments(const std::string& program, int error) {
  errno = error;
  report_system_error("", program.c_str());
  started_program p;
  p.result = -1;
  errno = error;
  return p;
}

// The restart could not start: the standard-input copies it kept for the
// new process are of no use to anyone now.
[[noreturn]] void restart_failed() {
  remove_temp_files();
  platform::end_process(127);
}

// A file that is no executable format runs through /bin/sh, as the host's
// own program search would run it: the environment's SHELL is the user's
// login shell, which need not read such a file.
[[noreturn]] void run_through_interpreter(const std::string& program, char** argv, char** envp) {
  std::string interpreter = "/bin/sh";
  std::vector<char*> args{interpreter.data(), const_cast<char*>(program.c_str())};
  for (char** a = argv + 1; *a; ++a) args.push_back(*a);
  args.push_back(nullptr);
  errno = platform::replace_image(interpreter.c_str(), args.data(), envp);
  report_system_error("execve: ", interpreter.c_str());
  restart_failed();
}

}  // namespace

void recover_arguments(int& argc, char**& argv) {
  const char* count = argc <= 1 ? platform::get_env("_argc") : nullptr;
  char* after = nullptr;
  long n = count ? std::strtol(count, &after, 10) : 0;
  // A count that is no number of at least 1 is no message of the protocol.
  if (count && after != count && *after == '\0' && n >= 1) {
    static std::vector<char*> recovered;
    recovered.assign(1, argc > 0 ? argv[0] : nullptr);
    for (long i = 1; i < n; ++i) {
      // A missing entry would shift or drop switches and goals: running
      // with what is left could do something else than was asked.
      const char* value = platform::get_env(format_text("_argv%ld", i).c_str());
      if (!value) report_fatal("_argc is %ld, but _argv%ld is not in the environment", n, i);
      recovered.push_back(strdup_or_die(value));
    }
    recovered.push_back(nullptr);
    argc = int(n);
    argv = recovered.data();
  }
  // The protocol's entries never become variables nor reach a child.
  char** kept = platform::environment();
  for (char** e = kept; e && *e; ++e)
    if (std::strncmp(*e, "_arg", 4) != 0) *kept++ = *e;
  if (kept) *kept = nullptr;
}

bool locate_program(const std::string& name, const char* path_list, std::string& found) {
  if (name.find_first_of("/\\") != std::string::npos) {
    found = canonical_path(name);
    return true;
  }
  found = search_along_path(name, path_list && *path_list ? path_list : ":/bin:/usr/bin");
  return !found.empty();
}

void replace_process(char** argv, char** envp) {
  const char* path_list = environment_value(envp, "PATH");
  std::string program;
  if (!locate_program(argv[0], path_list, program)) {
    report_error("%s: Command not found", argv[0]);
    restart_failed();
  }
  int error = platform::replace_image(program.c_str(), argv, envp);
  if (error == ENOEXEC) run_through_interpreter(program, argv, envp);
  errno = error;
  report_system_error("execve: ", program.c_str());
  restart_failed();
}

started_program spawn_program(const std::string& name, const std::vector<std::string>& argv,
                              char** envp, const child_streams& streams) {
  const char* path_list = environment_value(envp, "PATH");
  std::string found =
      with_bundled_fallback(search_dos_program(name, path_list ? path_list : ""), name);
  if (found.empty()) {
    started_program p;
    p.result = 2;
    errno = ENOENT;
    return p;
  }
  return run_found_program(found, argv, envp, streams);
}

started_program run_found_program(const std::string& path, const std::vector<std::string>& argv,
                                  char** envp, const child_streams& streams) {
  const std::string program = canonical_path(path);
  std::string interpreter;
  if (is_batch_name(program)) {
    const char* path_list = environment_value(envp, "PATH");
    interpreter = batch_interpreter(envp, path_list ? path_list : "");
  }
  command_tail tail = build_command_tail(program, argv, interpreter);
  if (!tail.ok) {
    if (tail.error == E2BIG) return cannot_pass_arguments(program, tail.error);
    started_program p;  // the response file that could not be made was reported
    p.result = -1;
    errno = tail.error;
    return p;
  }
  started_program p;
  p.response_file = tail.response_file;
  environment_block block;
  if (!build_environment_block(block, envp, argv, tail.environment_form,
                               platform::argument_space_limit())) {
    program_ended(p);
    return cannot_pass_arguments(program, E2BIG);
  }
  child_arguments child = child_invocation(tail, block);
  std::vector<char*> child_argv;
  child_argv.reserve(child.argv.size() + 1);
  for (std::string& a : child.argv) child_argv.push_back(a.data());
  child_argv.push_back(nullptr);
  long pid = platform::spawn_process(tail.program.c_str(), child_argv.data(), child.envp.data(),
                                     streams.shares_stdin, streams.output, streams.error_output,
                                     streams.inherited);
  if (pid > 0) {
    p.pid = pid;
    return p;
  }
  program_ended(p);
  int error = int(-pid);
  if (error == E2BIG) return cannot_pass_arguments(tail.program, error);
  if (error == EAGAIN || error == ENOMEM) {
    p.result = -1;  // no process to be had: the caller reports it
    errno = error;
    return p;
  }
  // Found but not loadable (no executable format, no permission, gone
  // meanwhile): DOS gave 1 for a program it could not load.
  errno = error;
  report_system_error("", tail.program.c_str());
  p.result = 1;
  errno = error;
  return p;
}

namespace {

// A file in no format the host loads runs as a /bin/sh script when
// `script_fallback`, as the host's own program search would run it; an
// interpreter such a file cannot be.
started_program spawn_host_program(const std::vector<std::string>& argv, char** envp,
                                   const child_streams& streams, bool script_fallback) {
  started_program p;
  const char* path_list = environment_value(envp, "PATH");
  std::string program;
  // A program found along the list was just seen; one named by its path
  // was not.
  if (!locate_program(argv[0], path_list, program) ||
      (argv[0].find_first_of("/\\") != std::string::npos && !host().stat_path(program).exists)) {
    p.result = 2;
    errno = ENOENT;
    return p;
  }
  std::vector<std::string> words = argv;
  for (bool as_script : {false, true}) {
    if (as_script) words.insert(words.begin(), "/bin/sh");
    const std::string& path = as_script ? words[0] : program;
    if (as_script) words[1] = program;
    std::vector<char*> child_argv;
    child_argv.reserve(words.size() + 1);
    for (std::string& a : words) child_argv.push_back(a.data());
    child_argv.push_back(nullptr);
    long pid = platform::spawn_process(path.c_str(), child_argv.data(), envp, streams.shares_stdin,
                                       streams.output, streams.error_output, streams.inherited);
    if (pid > 0) {
      p.pid = pid;
      return p;
    }
    int error = int(-pid);
    if (error == ENOEXEC && !as_script && script_fallback) continue;
    if (error == E2BIG) return cannot_pass_arguments(program, error);
    errno = error;
    if (error == EAGAIN || error == ENOMEM) {
      p.result = -1;
      return p;
    }
    report_system_error("", program.c_str());
    p.result = 1;
    errno = error;
    return p;
  }
  return p;
}

}  // namespace

started_program spawn_native_program(const std::vector<std::string>& argv, char** envp,
                                     const child_streams& streams) {
  return spawn_host_program(argv, envp, streams, true);
}

namespace {

// Whether the host takes the vector and environment as they are.
bool host_takes(const std::vector<std::string>& argv, char** envp) {
  std::size_t total = 2 * sizeof(char*);
  for (const std::string& a : argv) {
    if (a.size() >= platform::argument_string_limit()) return false;
    total += a.size() + 1 + sizeof(char*);
  }
  for (char** e = envp; e && *e; ++e) total += std::strlen(*e) + 1 + sizeof(char*);
  return total <= platform::argument_space_limit();
}

}  // namespace

// A POSIX shell is a host program: found and started as the host would
// (no DOS forms of its name probed, its arguments and environment as they
// are), like the commands it is spared.
started_program spawn_shell_command(const std::vector<std::string>& argv, char** envp,
                                    const child_streams& streams) {
  if (argv.size() != 3 || host_takes(argv, envp))
    return spawn_host_program(argv, envp, streams, false);
  started_program p;
  int error = 0;
  std::string script = write_launch_file(argv[2], error);
  if (script.empty()) {
    p.result = -1;
    errno = error;
    return p;
  }
  if (switches.debug) std::printf("Using temporary file \"%s\" for the command.\n", script.c_str());
  p = spawn_host_program({argv[0], script}, envp, streams, false);
  error = errno;
  if (p.result == 0 && p.response_file.empty())
    p.response_file = script;
  else
    remove_temp_file(script);
  errno = error;
  return p;
}

started_program start_command(command_form form, const std::vector<std::string>& argv,
                              char** envp, const child_streams& streams) {
  switch (form) {
    case command_form::native:
      return spawn_native_program(argv, envp, streams);
    case command_form::shell_text:
      return spawn_shell_command(argv, envp, streams);
    case command_form::program:
      break;
  }
  return spawn_program(argv[0], argv, envp, streams);
}

void program_ended(started_program& p) {
  if (p.response_file.empty()) return;
  remove_temp_file(p.response_file);
  p.response_file.clear();
}
