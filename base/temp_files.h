// The temporary files a run made for itself (standard-input makefiles,
// response files). Whatever ends the run deletes those still listed: the
// normal end, a fatal error, an interrupt, a restart that cannot start, and
// a crash (a fault, a broken pipe, a resource limit) once
// `protect_temp_files_from_crashes` ran.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The listed paths, in the order they were added.
const std::vector<std::string>& temp_files();

void add_temp_file(std::string path);
// Deletes one listed file now and takes it off the list.
void remove_temp_file(std::string_view path);
// Deletes every listed file and empties the list.
void remove_temp_files();

// Makes a signal that would end the process where the run does not look
// (a fault, SIGPIPE, a resource limit, a sanitizer's report) delete the
// listed files first.
void protect_temp_files_from_crashes();
