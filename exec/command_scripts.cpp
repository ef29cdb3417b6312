#include "exec/command_scripts.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/dir_cache.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/platform/host.h"
#include "exec/jobs.h"
#include "exec/remake.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "language/variables.h"

namespace {

// Whether the text holds a command at all: anything beyond white space and
// the '-' and '@' prefixes.
bool holds_a_command(const char* text) {
  for (const char* p = text ? text : ""; *p; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p)) && *p != '-' && *p != '@') return true;
  return false;
}

// The stem of a file without one: its name less the first suffix of
// .SUFFIXES that is shorter than the name and ends it; empty when none does.
std::string suffix_stem(const file_node* f) {
  file_node* suffixes = file_table.suffixes_node ? file_table.suffixes_node : add_file(".SUFFIXES");
  std::string_view name = f->name;
  for (dep_link* d = suffixes->dependencies; d; d = d->next) {
    std::string_view suffix = dep_link_name(d);
    if (suffix.size() < name.size() && name.ends_with(suffix))
      return std::string(name.substr(0, name.size() - suffix.size()));
  }
  return std::string();
}

// The names of the dependencies (only the changed ones with `changed_only`),
// separated by single spaces.
std::string dependency_names(const file_node* f, bool changed_only) {
  std::string out;
  for (dep_link* d = f->dependencies; d; d = d->next) {
    if (changed_only && !d->remade && !d->newer) continue;
    if (!out.empty()) out += ' ';
    out += dep_link_name(d);
  }
  return out;
}

void define_automatic(const char* name, std::string_view value, file_node* f) {
  set_file_variable(name, value, origin_automatic, false, f);
}

}  // namespace

void run_script(file_node* f) {
  if (!holds_a_command(f->commands->text)) {
    f->update_status = us_success;
    finish_target(f);
    return;
  }
  make_file_chain(f);
  set_automatic_variables(f);
  start_script_child(f);
}

void set_automatic_variables(file_node* f) {
  if (!f->pattern_stem) f->pattern_stem = keep_stem(suffix_stem(f));
  std::string first;
  file_node* dot_default = file_table.dot_default_file;
  if (dot_default && f->commands && f->commands == dot_default->commands)
    first = f->name;
  else if (f->dependencies)
    first = dep_link_name(f->dependencies);
  define_automatic("<", first, f);
  define_automatic("*", f->pattern_stem, f);
  define_automatic("@", f->name, f);
  define_automatic("%", "", f);
  remove_duplicate_dependencies(f);
  define_automatic("^", dependency_names(f, false), f);
  define_automatic("?", dependency_names(f, true), f);
}

// A set of the names seen rather than a scan of the rest for each element:
// a target with 100,000 dependencies is common enough.
void remove_duplicate_dependencies(file_node* f) {
  std::unordered_set<std::string_view> seen;
  dep_link** link = &f->dependencies;
  while (dep_link* d = *link) {
    if (!seen.insert(dep_link_name(d)).second) {
      *link = d->next;
      delete d;
      continue;
    }
    link = &d->next;
  }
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

void remove_child_targets(child_record* child) {
  if (child->targets_deleted) return;
  file_node* f = child->child_file;
  remove_target(f, nullptr);
  for (dep_link* d = f->also_makes; d; d = d->next)
    remove_target(live_file(d->dep_file), f->name.c_str());
  child->targets_deleted = true;
}
