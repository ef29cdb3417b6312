// The remake engine: decides from modification times which files are out of
// date and has their commands run, depth first, each dependency before its
// dependent.
//
// The update walk, as the driver drives it:
//   1. `update_goals` makes passes over a copy of the goal list; each pass
//      first collects a finished child, then calls `update_file` on every
//      goal that is not finished yet.
//   2. `update_file` takes a file's double-colon entries in order; a later
//      entry waits while an earlier one's commands run.
//   3. `update_entry` brings the dependencies up to date (`check_dependency`
//      looks through intermediate files), compares times and calls
//      `remake_target`, which hands the commands to job control.
//   4. Job control calls `finish_target` when a file's last command ended.
// A file whose commands still run is looked at again on a later pass.
//
// The walk recurses once per level of the dependency graph; the program runs
// it on a thread with a large stack, so deep chains fit.
#pragma once

#include <string>

#include "base/platform/host.h"
#include "language/file_table.h"

// What `update_goals` found.
enum class update_result {
  nothing_to_do = -1,
  remade = 0,
  failed = 1,       // an update failed, or --question found a goal out of date
  not_started = 2,  // a command could not be started
};

// Brings every goal up to date. In makefile mode (`makefiles`) the goals are
// the makefiles just read: one job at a time, and -n, -q, -t apply only to a
// makefile that was also named as a goal.
update_result update_goals(dep_link* goals, bool makefiles);

// Updates a file and all its double-colon entries; 0 or the failing status.
// `depth` indents the --debug lines.
int update_file(file_node* file, unsigned depth);

// Records that a file's commands have finished (touching it under --touch).
void finish_target(file_node* file);

// Gives the file a new modification time (creating it); 0 or 1 on failure.
// Under --just-print the touch is only shown.
int touch_target(file_node* file);

// The file's time looked up now, stored in the record. With `search`, a
// missing file is looked for along the search paths and, for -lNAME, as a
// library; the record may then be renamed (follow `merged_into`).
file_time target_time(file_node* file, bool search);

// The modification time of a path; `missing` when it cannot be read.
file_time stat_time(const std::string& path);

// For a dependency written -lNAME: libNAME.a here, along the search paths,
// then in /lib, /usr/lib and ./lib. On success `name` becomes the path found
// and `time` (when given) its time.
bool find_library(std::string& name, file_time* time);

// The live record at the end of the `merged_into` chain.
inline file_node* live_file(file_node* file) {
  while (file->merged_into) file = file->merged_into;
  return file;
}
