#include "exec/dos/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/temp_files.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/platform/host.h"
#include "exec/dos/program_search.h"

namespace {

// The value of an environment's first "NAME=" entry, or null.
const char* environment_value(char** envp, std::string_view name) {
  for (char** e = envp; e && *e; ++e)
    if (std::strncmp(*e, name.data(), name.size()) == 0 && (*e)[name.size()] == '=')
      return *e + name.size() + 1;
  return nullptr;
}

bool is_runnable(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A name holding a separator is taken as written; any other is looked for
// along the ':'-separated list, an empty element meaning the current
// directory.
bool locate_program(std::string_view name, const char* path_list, std::string& found) {
  if (name.find_first_of("/\\:") != std::string_view::npos) {
    found = name;
    return true;
  }
  std::string_view rest = path_list && *path_list ? path_list : ":/bin:/usr/bin";
  for (;;) {
    size_t cut = rest.find(':');
    std::string_view dir = rest.substr(0, cut);
    found = dir.empty() ? std::string(name) : std::string(dir) + "/" + std::string(name);
    if (is_runnable(found)) return true;
    if (cut == std::string_view::npos) return false;
    rest.remove_prefix(cut + 1);
  }
}

// The restart could not start: the standard-input copies it kept for the
// new process are of no use to anyone now.
[[noreturn]] void restart_failed() {
  remove_temp_files();
  platform::end_process(127);
}

// A file that is no executable format runs through SHELL, else through
// command.com (the bundled one beside this program when none is on PATH).
[[noreturn]] void run_through_interpreter(const std::string& program, char** argv, char** envp,
                                          const char* path_list) {
  const char* shell = environment_value(envp, "SHELL");
  std::string interpreter;
  bool found = locate_program(shell ? shell : "command.com", path_list, interpreter);
  if (!found && !shell) {
    std::string self = platform::self_executable();
    interpreter = self.substr(0, self.rfind('/') + 1) + "command.com";
    found = !self.empty() && is_runnable(interpreter);
  }
  if (!found) {
    report_error("%s: Shell program not found", shell ? shell : "command.com");
    restart_failed();
  }
  std::vector<char*> args{interpreter.data(), const_cast<char*>(program.c_str())};
  for (char** a = argv + 1; *a; ++a) args.push_back(*a);
  args.push_back(nullptr);
  ::execve(interpreter.c_str(), args.data(), envp);
  report_system_error("execve: ", interpreter.c_str());
  restart_failed();
}

}  // namespace

void recover_arguments(int& argc, char**& argv) {
  const char* count = argc <= 1 ? platform::get_env("_argc") : nullptr;
  if (count) {
    static std::vector<char*> recovered;
    // Every argument past the program name has an entry of its own, so a
    // count beyond the environment's size is bogus: capping it keeps a
    // corrupt value from looping over billions of missing entries.
    long entries = 1;
    for (char** e = platform::environment(); e && *e; ++e) ++entries;
    long n = std::clamp(std::strtol(count, nullptr, 10), 1L, entries);
    recovered.assign(1, argc > 0 ? argv[0] : nullptr);
    for (long i = 1; i < n; ++i) {
      const char* value = platform::get_env(format_text("_argv%ld", i).c_str());
      recovered.push_back(strdup_or_die(value ? value : ""));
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

void replace_process(char** argv, char** envp) {
  const char* path_list = environment_value(envp, "PATH");
  std::string program;
  if (!locate_program(argv[0], path_list, program)) {
    report_error("%s: Command not found", argv[0]);
    restart_failed();
  }
  ::execve(program.c_str(), argv, envp);
  if (errno == ENOEXEC) run_through_interpreter(program, argv, envp, path_list);
  report_system_error("execve: ", program.c_str());
  restart_failed();
}

// Interim form until tails, batch files and long argument lists land: the
// program found is started with the vector as it is.
started_program spawn_program(const std::string& name, const std::vector<std::string>& argv,
                              char** envp, bool gets_stdin) {
  started_program p;
  const char* path_list = environment_value(envp, "PATH");
  std::string found = search_dos_program(name, path_list ? path_list : "");
  if (found.empty()) {
    errno = ENOENT;
    p.result = 2;
    return p;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  long pid = platform::spawn_process(found.c_str(), args.data(), envp, gets_stdin);
  if (pid < 0) {
    errno = int(-pid);
    p.result = -1;
    return p;
  }
  p.pid = pid;
  return p;
}

void program_ended(started_program& p) {
  if (p.response_file.empty()) return;
  remove_temp_file(p.response_file);
  p.response_file.clear();
}
