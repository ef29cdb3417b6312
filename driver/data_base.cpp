#include "driver/data_base.h"

#include "base/dir_cache.h"
#include "base/run_identity.h"
#include "driver/driver.h"
#include "driver/printout.h"
#include "driver/switches.h"
#include "language/command_script.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "language/variables.h"
#include "reader/reader.h"
#include "rules/pattern_rules.h"
#include "rules/search_memo.h"
#include "rules/search_path.h"

void reset_data_base() {
  // Records are never freed during a run; each reset frees what its unit
  // made, so that many data bases one after another (the fuzzing harnesses)
  // take no more memory than one.
  reset_file_table();
  reset_command_scripts();
  reset_variables();
  reset_pattern_rules();
  reset_search_memo();
  reset_search_paths();
  reset_directory_cache();
  reset_reader();
  reset_switches();
  reset_printout();
  run_identity::reset();
  for (dep_link* d = driver::goal_list; d;) {
    dep_link* next = d->next;
    delete d;
    d = next;
  }
  driver::goal_list = nullptr;
  reading_file_name = nullptr;
  reading_line_number = nullptr;
}
