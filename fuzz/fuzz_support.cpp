#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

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
std::string scratch_directory;

void remove_scratch_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch_directory, ignored);
}

}  // namespace

// Replaces the C library's _exit for the whole harness binary.
extern "C" void _exit(int status) {
  if (catching) {
    catching = false;
    throw fatal_exit{status};
  }
  syscall(SYS_exit_group, status);
  __builtin_unreachable();
}

void set_fatal_catching(bool on) { catching = on; }

void after_fatal() {
  for (int fd = first_free_descriptor; fd < first_free_descriptor + 1100; ++fd) ::close(fd);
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
