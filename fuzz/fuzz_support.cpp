#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "driver/builtin_rules.h"
#include "driver/driver.h"
#include "driver/switches.h"
#include "language/conditionals.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "language/reader.h"
#include "language/variables.h"
#include "rules/dir_cache.h"
#include "rules/pattern_rules.h"
#include "rules/search_path.h"

namespace {

bool catching = false;
// The first descriptor an input may open; everything from here up is closed
// after a fatal report, since the unwinding leaves the makefiles open.
int first_free_descriptor = -1;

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
  char tmpl[] = "/tmp/tav_fuzzXXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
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
  install_glob_directory_hooks();
}

void reset_data_base() {
  reset_file_table();
  reset_variables();
  reset_reader();
  reset_pattern_rules();
  reset_search_paths();
  reset_directory_cache();
  reset_switches();
  reading_file_name = nullptr;
  reading_line_number = nullptr;
  driver::default_goal = nullptr;
  install_builtin_suffixes();
  install_builtin_suffix_rules();
  install_builtin_variables();
  define_builtin_tool_variables();
  driver::dot_default_file = add_file(".DEFAULT");
}
