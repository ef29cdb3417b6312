// What the update engine asks of the disk about targets: their times (with
// the search paths and -lNAME libraries), and deleting the targets a failed
// or interrupted command left half made. The disk is the installed host
// (base/platform/host.h), an in-memory one in tests.
#pragma once

#include <string>

#include "base/platform/host.h"
#include "language/file_table.h"

// The live record at the end of the `merged_into` chain.
inline file_node* live_file(file_node* file) {
  while (file->merged_into) file = file->merged_into;
  return file;
}

// The file's time looked up now, stored in the record. With `search`, a
// missing file is looked for along the search paths and, for -lNAME, as a
// library; the record may then be renamed (follow `merged_into`).
file_time target_time(file_node* file, bool search);

// The cached time of a file, else looked up now as target_time does.
inline file_time time_of(file_node* file, bool search) {
  return file->modified_time != not_looked_up ? file->modified_time : target_time(file, search);
}

// Lists the names whose times the update walk of `goals` will ask first,
// in the order it asks them (each goal, then depth first each dependency
// before the dependencies of its own), for fetching ahead
// (base/stat_ahead.h). Files the implicit rule search adds are not known
// yet; the walk asks the disk about those.
void list_times_the_walk_asks(const dep_link* goals);

// The modification time of a path; `missing` when it cannot be read.
file_time stat_time(const std::string& path);

// For a dependency written -lNAME: libNAME.a here, along the search paths,
// then in /lib, /usr/lib and ./lib. On success `name` becomes the path found
// and `time` (when given) its time.
bool find_library(std::string& name, file_time* time);

// Deletes the file when its command changed it (its time differs from the
// one looked up before the command ran), unless it is precious, phony or not
// a regular file. `on_behalf` names the target whose command it was, when
// that is another file.
void remove_target(file_node* file, const char* on_behalf);

// Deletes the file and the other targets its commands make, as
// remove_target does.
void remove_targets_of(file_node* file);
