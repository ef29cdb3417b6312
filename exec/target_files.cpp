#include "exec/target_files.h"

#include <unordered_set>
#include <vector>

#include "base/dir_cache.h"
#include "base/messages.h"
#include "base/stat_ahead.h"
#include "base/text_utils.h"
#include "rules/search_path.h"

namespace {

file_node* first_entry(file_node* f) { return f->first_double_colon ? f->first_double_colon : f; }

}  // namespace

file_time stat_time(const std::string& path) {
  file_status st = host().stat_path(path);
  return st.exists ? st.modified : missing;
}

file_time target_time(file_node* f, bool search) {
  file_time t;
  if (!time_fetched_ahead(f->time_ahead_list, f->time_ahead, f->name, t))
    t = stat_time(f->name);
  if (t == missing && search) {
    std::string name = f->name;
    file_time found_time = not_looked_up;
    bool found = find_in_search_paths(name, &found_time);
    if (!found && name.size() >= 2 && name[0] == '-' && name[1] == 'l')
      found = find_library(name, &found_time);
    if (found) {
      if (found_time != not_looked_up) f->modified_time = found_time;
      f = live_file(move_file_name(f, name));
      return f->modified_time != not_looked_up ? f->modified_time : target_time(f, true);
    }
  }
  for (file_node* e = first_entry(f); e; e = e->next_double_colon) e->modified_time = t;
  return t;
}

void list_times_the_walk_asks(const dep_link* goals) {
  // Dependency lists still to go through, the innermost last; each entry
  // points at the next link to take.
  std::vector<const dep_link*> pending{goals};
  std::vector<const dep_link*> entry_lists;
  std::unordered_set<const file_node*> known_times;
  const std::uint32_t list = time_ahead_list();
  while (!pending.empty()) {
    const dep_link* l = pending.back();
    if (!l) {
      pending.pop_back();
      continue;
    }
    pending.back() = l->next;
    if (!l->dep_file) continue;
    file_node* f = live_file(l->dep_file);
    // A file whose time is known (phony, -o, -W) is not asked about; its
    // dependencies are. Where a file is listed it keeps itself: most files
    // are met again and again, and so are told apart without their names.
    if (f->modified_time != not_looked_up) {
      if (!known_times.insert(f).second) continue;
    } else {
      if (f->time_ahead_list == list && f->time_ahead != 0) continue;
      f->time_ahead = list_time_ahead(f->name);
      f->time_ahead_list = list;
      if (f->time_ahead == 0) continue;  // the list is closed
    }
    // The entries of a double-colon target are updated in order, so the
    // first one's dependencies go on top.
    entry_lists.clear();
    for (file_node* e = first_entry(f); e; e = e->next_double_colon)
      if (e->dependencies) entry_lists.push_back(e->dependencies);
    pending.insert(pending.end(), entry_lists.rbegin(), entry_lists.rend());
  }
}

bool find_library(std::string& name, file_time* time) {
  static const char* const library_directories[] = {"/lib", "/usr/lib", "./lib"};
  std::string library = name.substr(2);
  std::string archive = "lib" + library + ".a";
  auto take = [&](const std::string& path) {
    file_time t = stat_time(path);
    if (t == missing) return false;
    name = path;
    if (time) *time = t;
    return true;
  };
  if (take(archive)) return true;
  std::string searched = archive;
  if (find_in_search_paths(searched, time)) {
    name = searched;
    return true;
  }
  for (const char* dir : library_directories)
    if (take(join3(dir, "/", archive))) return true;
  return false;
}

void remove_target(file_node* f, const char* on_behalf) {
  if (f->is_precious || f->is_phony) return;
  file_status st = host().stat_path(f->name);
  if (!st.exists || !st.is_regular || st.modified == f->modified_time) return;
  if (on_behalf)
    report_error("*** [%s] Deleting file `%s'", on_behalf, f->name.c_str());
  else
    report_error("*** Deleting file `%s'", f->name.c_str());
  if (!host().remove_file(f->name))
    report_system_error("unlink: ", f->name.c_str());
  else
    refresh_cached_name(f->name);
}

void remove_targets_of(file_node* f) {
  remove_target(f, nullptr);
  for (dep_link* d = f->also_makes; d; d = d->next)
    remove_target(live_file(d->dep_file), f->name.c_str());
}
