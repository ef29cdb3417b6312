/*
 * Prints the version banner, the data base and the directory lines, flushing standard output after
 * each so that nothing stays in the buffer. Two flags remember what has been printed: one limits
 * the banner to a single appearance, the other holds back a "Leaving" line that has no "Entering"
 * line before it. With --print-data-base on, banner and directory lines start with "# ", the mark
 * of a makefile comment.
 */
#include "driver/printout.h"
#include "base/run_identity.h"

#include <cstdio>

#include "driver/driver.h"
#include "base/platform/host.h"
#include "driver/switches.h"
#include "language/file_table.h"
#include "language/variables.h"
#include "base/dir_cache.h"
#include "base/messages.h"
#include "rules/pattern_rules.h"
#include "rules/search_path.h"

namespace {

bool banner_printed = false;
bool entering_printed = false;

std::string time_line() { return platform::local_time_text(host().now() / 1000000000ull); }

}  // namespace

void reset_printout() {
  banner_printed = false;
  entering_printed = false;
}

void show_version() {
  if (banner_printed) return;
  const char* prefix = switches.print_data_base ? "# " : "";
  std::printf("%sTAV Make version %s, a make utility for POSIX hosts.\n", prefix, run_identity::version_string);
  std::printf("%sThis program is free software; you may copy and share it.\n", prefix);
  std::printf("%sIt comes with no warranty, to the extent permitted by law.\n\n", prefix);
  banner_printed = true;
  std::fflush(stdout);
}

void dump_data_base() {
  std::printf("\n# Make data base, printed on %s\n", time_line().c_str());
  dump_all_variables();
  print_directories();
  print_pattern_rules();
  dump_files_data_base();
  print_search_paths();
  std::printf("\n# Finished Make data base on %s\n\n", time_line().c_str());
  std::fflush(stdout);
}

// A leaving line does not clear the flag, so a second leaving call would print again; the caller
// has to pair the calls.
void announce_directory(bool entering) {
  if (entering)
    entering_printed = true;
  else if (!entering_printed)
    return;
  if (switches.print_data_base) std::fputs("# ", stdout);
  std::printf("%s%s ", message_prefix().c_str(), entering ? "Entering" : "Leaving");
  if (driver::has_work_directory)
    std::printf("directory `%s'\n", driver::work_directory.c_str());
  else
    std::fputs("an unknown directory\n", stdout);
  std::fflush(stdout);
}
