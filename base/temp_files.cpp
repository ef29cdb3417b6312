#include "base/temp_files.h"

#include <algorithm>

#include "base/platform/host.h"

std::vector<std::string>& temp_files() {
  static std::vector<std::string> files;
  return files;
}

void add_temp_file(std::string path) { temp_files().push_back(std::move(path)); }

void remove_temp_file(std::string_view path) {
  auto& files = temp_files();
  auto it = std::find(files.begin(), files.end(), path);
  if (it == files.end()) return;
  host().remove_file(*it);
  files.erase(it);
}

void remove_temp_files() {
  for (const std::string& path : temp_files()) host().remove_file(path);
  temp_files().clear();
}
