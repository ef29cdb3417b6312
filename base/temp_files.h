// The temporary files a run made for itself (standard-input makefiles,
// response files). Whatever ends the run deletes those still listed: the
// normal end, a fatal error, an interrupt, a restart that cannot start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The listed paths, in the order they were added; owners may edit the list
// (a restart hands the standard-input copies to the new process).
std::vector<std::string>& temp_files();

void add_temp_file(std::string path);
// Deletes one listed file now and takes it off the list.
void remove_temp_file(std::string_view path);
// Deletes every listed file and empties the list.
void remove_temp_files();
