#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <spawn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "rules/builtin_rules.h"
#include "driver/data_base.h"
#include "driver/driver.h"
#include "driver/switches.h"
#include "reader/conditionals.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "reader/reader.h"
#include "language/variables.h"
#include "base/dir_cache.h"
#include "rules/pattern_rules.h"
#include "rules/search_path.h"

namespace {

bool catching = false;
// The first descriptor an input may open; everything from here up is closed
// after a fatal report, since the unwinding leaves the makefiles open.
int first_free_descriptor = -1;
// The write end of the pipe that tells the scratch directory's remover that
// this process is gone; the closing after a fatal report leaves it open.
int remover_pipe = -1;
std::string scratch_directory;
std::string heap_log;  // TAV_FUZZ_HEAP_LOG made absolute before the directory changes

void remove_scratch_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch_directory, ignored);
}

// libFuzzer leaves through _Exit on a crash, a timeout, an out-of-memory
// report or an interrupt, and a sanitizer through a raw exit: no atexit
// handler runs. A small shell holds the read end of a pipe whose write end
// only this process has; when the process is gone, however it went, the read
// ends and the shell removes the directory. It ignores the signals a killed
// job gets, so that it outlives the process it watches.
void remove_scratch_directory_after_exit() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string script = "trap '' INT TERM HUP QUIT; cat > /dev/null; rm -rf -- \"$0\"";
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), script.data(),
                  scratch_directory.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ) == 0)
    remover_pipe = ends[1];  // stays open, unseen by children (close-on-exec)
  else
    ::close(ends[1]);
  ::close(ends[0]);
  posix_spawn_file_actions_destroy(&actions);
}

// Paths on the command line made absolute, since the harness changes
// directory before libFuzzer writes into its corpus or its artifacts.
bool is_path_flag(std::string_view arg) {
  for (std::string_view flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                "-features_dir=", "-merge_control_file=", "-seed_inputs="})
    if (arg.starts_with(flag)) return true;
  return false;
}

std::string absolute(std::string_view path) {
  if (path.empty() || path[0] == '/' || path[0] == '@') return std::string(path);
  std::error_code ignored;
  std::string made = std::filesystem::absolute(std::filesystem::path(path), ignored).string();
  // An artifact prefix is a prefix: a final '/' names a directory.
  if (path.back() == '/' && (made.empty() || made.back() != '/')) made += '/';
  return made.empty() ? std::string(path) : made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> kept;
  static std::vector<char*> rewritten;
  kept.reserve(std::size_t(*argc));
  for (int i = 0; i < *argc; ++i) {
    std::string_view arg = (*argv)[i];
    if (i > 0 && !arg.starts_with("-")) {
      kept.push_back(absolute(arg));
    } else if (is_path_flag(arg)) {
      std::size_t eq = arg.find('=');
      std::string flag(arg.substr(0, eq + 1));
      std::string value;
      // -seed_inputs takes a comma-separated list.
      std::string_view rest = arg.substr(eq + 1);
      while (true) {
        std::size_t comma = flag == "-seed_inputs=" ? rest.find(',') : rest.npos;
        value += absolute(rest.substr(0, comma));
        if (comma == rest.npos) break;
        value += ',';
        rest.remove_prefix(comma + 1);
      }
      kept.push_back(flag + value);
    } else {
      kept.push_back(std::string(arg));
    }
  }
  if (const char* log = std::getenv("TAV_FUZZ_HEAP_LOG")) heap_log = absolute(log);
  for (std::string& s : kept) rewritten.push_back(s.data());
  rewritten.push_back(nullptr);
  *argv = rewritten.data();
  return 0;
}

// Replaces the C library's _exit for the whole harness binary.
extern "C" void _exit(int status) {
  if (catching) {
    catching = false;
    throw fatal_exit{status};
  }
  syscall(SYS_exit_group, status);
  __builtin_unreachable();
}

extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

void note_input() {
  static unsigned long inputs = 0;
  if (heap_log.empty() || ++inputs % 10000 != 0) return;
  if (std::FILE* f = std::fopen(heap_log.c_str(), "a")) {
    std::fprintf(f, "%lu inputs, %zu bytes live\n", inputs, __sanitizer_get_current_allocated_bytes());
    std::fclose(f);
  }
}

void set_fatal_catching(bool on) { catching = on; }

void after_fatal() {
  for (int fd = first_free_descriptor; fd < first_free_descriptor + 1100; ++fd)
    if (fd != remover_pipe) ::close(fd);
  reading_file_name = nullptr;
  reading_line_number = nullptr;
}

void enter_scratch_directory() {
  static bool done = false;
  if (done) return;
  done = true;
  // Two levels down, so that ".." and "../.." hold nothing that changes.
  char tmpl[] = "/tmp/tav_fuzzXXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0 || mkdir("up", 0755) != 0 || chdir("up") != 0 ||
      mkdir("work", 0755) != 0 || chdir("work") != 0)
    std::abort();
  scratch_directory = tmpl;
  std::atexit(remove_scratch_directory);
  remove_scratch_directory_after_exit();
  // A few names for wildcards, includes and search paths to find.
  for (const char* name : {"a.c", "b.c", "x.o", "inc.mk", "sub/one.c", "sub/two.h"}) {
    if (std::string(name).find('/') != std::string::npos) mkdir("sub", 0755);
    if (FILE* f = std::fopen(name, "w")) {
      if (std::string(name) == "inc.mk") std::fputs("inc_var = from inc\ninc_target: a.c\n", f);
      std::fclose(f);
    }
  }
  first_free_descriptor = ::open("/dev/null", O_RDONLY);
  ::close(first_free_descriptor);
}

void start_data_base(std::string_view options) {
  reset_data_base();
  auto has = [options](char c) { return options.find(c) != std::string_view::npos; };
  switches.no_builtin_rules = has('r');
  switches.warn_undefined_variables = has('w');
  switches.environment_overrides = has('e');
  if (has('v')) {
    set_variable("E1", "env $(C1)", origin_environment, true)->export_mode = export_always;
    set_variable("E2", "env", origin_environment, true)->export_mode = export_always;
    set_variable("C1", "cmd", origin_command_line, false);
    set_variable("C2", "$(E1) cmd", origin_command_line, true);
  }
  install_builtin_suffixes();
  install_builtin_suffix_rules();
  install_builtin_variables();
  define_builtin_tool_variables();
  file_table.dot_default_file = add_file(".DEFAULT");
}
