#include "reader/record_rule.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rules/builtin_rules.h"
#include "base/memory.h"
#include "base/messages.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "language/name_list.h"
#include "base/quoting.h"
#include "rules/pattern_rules.h"

namespace {

// What one call of `record_rule` shares between its targets.
struct rule_context {
  pending_rule& rule;
  const char* makefile_name;
  command_script* script = nullptr;
  std::vector<std::string> pattern_targets;
  std::vector<std::size_t> pattern_percents;
};

// Scripts outlive the reading and can be printed after the makefile's record
// has been renamed (found through a search path), which rewrites the record's
// name in place; so they name the makefile by a copy of their own, one per
// makefile.
const char* lasting_makefile_name(const char* name) {
  if (!name) return nullptr;
  static std::unordered_set<std::string> names;
  return names.emplace(name).first->c_str();
}

command_script* make_script(const pending_rule& rule, const char* makefile_name) {
  if (rule.commands.empty()) return nullptr;
  command_script* script = new_command_script();
  script->text = strdup_or_die(rule.commands.c_str());
  script->makefile_name = lasting_makefile_name(makefile_name);
  script->line_number = rule.commands_line;
  return script;
}

// The part of `name` the '%' of the static pattern matches, when it matches.
bool static_stem(const pending_rule& rule, std::string_view name, std::string_view& stem) {
  std::string_view pattern = rule.target_pattern;
  std::string_view prefix = pattern.substr(0, rule.pattern_percent);
  std::string_view suffix = pattern.substr(rule.pattern_percent + 1);
  if (name.size() < prefix.size() + suffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix) return false;
  if (name.substr(name.size() - suffix.size()) != suffix) return false;
  stem = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return true;
}

// Static pattern dependencies: each '%' dependency gets the target's stem.
dep_link* static_dependencies(rule_context& c, std::string_view target, dep_link* deps) {
  std::string_view stem;
  if (!static_stem(c.rule, target, stem)) {
    std::string name(target);
    report_at_line(c.makefile_name, c.rule.rule_line,
                   "target `%s' doesn't match the target pattern", name.c_str());
    while (deps) {
      dep_link* next = deps->next;
      delete deps;
      deps = next;
    }
    return nullptr;
  }
  // A lone '%' with an empty stem names nothing: no file has an empty name,
  // so that dependency is dropped.
  for (dep_link** link = &deps; dep_link* d = *link;) {
    // The search drops the backslashes that quote a '%'.
    std::string name(d->dep_name.view());
    std::size_t percent = find_unquoted_percent(name);
    if (percent != std::string::npos) name.replace(percent, 1, stem);
    if (name != d->dep_name.view()) d->dep_name = name;
    if (!d->dep_name.empty()) {
      link = &d->next;
      continue;
    }
    *link = d->next;
    delete d;
  }
  return deps;
}

file_node* record_double_colon(rule_context& c, std::string_view name, dep_link* deps) {
  file_node* existing = find_file(name);
  if (existing && existing->described_as_target && !existing->first_double_colon) {
    free_name_list(deps);
    report_fatal_at_line(c.makefile_name, c.rule.rule_line,
                         "target file `%s' has both : and :: entries", existing->name.c_str());
  }
  file_node* f = add_file(name);
  if (!f->first_double_colon) f->first_double_colon = f;
  f->described_as_target = true;
  // The first entry may be a record that had dependencies without being a
  // target (.SUFFIXES has the built-in ones): they are replaced.
  free_name_list(f->dependencies);
  f->dependencies = deps;
  f->commands = c.script;
  return f;
}

void warn_about_commands(rule_context& c, file_node* f) {
  if (f->commands == c.script) {
    report_at_line(c.makefile_name, c.rule.rule_line,
                   "target `%s' given more than once in the same rule.", f->name.c_str());
    return;
  }
  if (!f->commands || !f->described_as_target) return;
  report_at_line(c.script->makefile_name, c.script->line_number,
                 "warning: overriding commands for target `%s'", f->name.c_str());
  const command_script* old = f->commands;
  if (old->makefile_name)
    report_at_line(old->makefile_name, old->line_number,
                   "warning: ignoring old commands for target `%s'", f->name.c_str());
  else
    report_error("warning: ignoring old commands for target `%s'", f->name.c_str());
}

// The rule's dependencies joined to the record's: a rule with commands puts
// its own first, one without appends them.
void combine_dependencies(file_node* f, dep_link* deps, bool with_commands) {
  if (!deps) return;
  if (with_commands) {
    dep_link* last = deps;
    while (last->next) last = last->next;
    last->next = f->dependencies;
    f->dependencies = deps;
    return;
  }
  dep_link** tail = &f->dependencies;
  while (*tail) tail = &(*tail)->next;
  *tail = deps;
}

void clear_dependencies(file_node* f) {
  while (dep_link* d = f->dependencies) {
    f->dependencies = d->next;
    delete d;
  }
}

file_node* record_single_colon(rule_context& c, std::string_view name, dep_link* deps) {
  file_node* f = add_file(name);
  if (f->first_double_colon) {
    free_name_list(deps);
    report_fatal_at_line(c.makefile_name, c.rule.rule_line,
                         "target file `%s' has both : and :: entries", f->name.c_str());
  }
  if (c.script) warn_about_commands(c, f);
  f->described_as_target = true;
  if (f == file_table.dot_default_file && !deps && !c.script) f->commands = nullptr;
  if (c.script) f->commands = c.script;
  if (f == file_table.suffixes_node && !deps)
    clear_dependencies(f);
  else
    combine_dependencies(f, deps, c.script != nullptr);
  if (c.rule.has_target_pattern) {
    std::string_view stem;
    if (!static_stem(c.rule, f->name, stem)) stem = f->name;
    f->pattern_stem = keep_stem(stem);  // a later static rule's stem wins
  }
  return f;
}

// Whether a name is a suffix (without leading dot) or two suffixes written
// together, so a suffix rule never becomes the default goal.
bool names_suffixes(std::string_view name) {
  if (!file_table.suffixes_node) return false;
  for (dep_link* a = file_table.suffixes_node->dependencies; a; a = a->next) {
    std::string_view first = dep_link_name(a);
    if (first.empty()) continue;
    if (first[0] != '.' && first == name) return true;
    if (name.size() <= first.size() || name.substr(0, first.size()) != first) continue;
    std::string_view rest = name.substr(first.size());
    for (dep_link* b = file_table.suffixes_node->dependencies; b; b = b->next)
      if (dep_link_name(b) == rest) return true;
  }
  return false;
}

void consider_default_goal(file_node* f, bool allowed) {
  if (file_table.default_goal || !allowed) return;
  const std::string& name = f->name;
  if (name[0] == '.' && name.find('/') == std::string::npos) return;
  if (names_suffixes(name)) return;
  file_table.default_goal = f;
}

// One target of the rule; `last` when no target follows it.
void record_target(rule_context& c, name_node* target, bool last, bool may_set_default_goal) {
  std::size_t percent = find_unquoted_percent(target->name);
  if (percent != std::string::npos) {
    if (c.rule.has_target_pattern)
      report_fatal_at_line(c.makefile_name, c.rule.rule_line,
                           "mixed implicit and static pattern rules");
    c.pattern_targets.push_back(std::move(target->name));
    c.pattern_percents.push_back(percent);
    return;
  }
  if (!c.pattern_targets.empty())
    report_fatal_at_line(c.makefile_name, c.rule.rule_line, "mixed implicit and normal rules");
  dep_link* deps = last ? c.rule.dependencies : copy_dep_chain(c.rule.dependencies);
  if (last) c.rule.dependencies = nullptr;
  if (c.rule.has_target_pattern) deps = static_dependencies(c, target->name, deps);
  file_node* f = c.rule.double_colon ? record_double_colon(c, target->name, deps)
                                     : record_single_colon(c, target->name, deps);
  consider_default_goal(f, may_set_default_goal);
}

}  // namespace

void record_rule(pending_rule& rule, const char* makefile_name, bool may_set_default_goal) {
  if (!rule.active) return;
  rule_context c{rule, makefile_name, nullptr, {}, {}};
  if (!rule.no_targets) c.script = make_script(rule, makefile_name);
  while (name_node* t = rule.targets) {
    record_target(c, t, t->next == nullptr, may_set_default_goal);
    rule.targets = t->next;
    delete t;
  }
  if (!c.pattern_targets.empty()) {
    define_pattern_rule(std::move(c.pattern_targets), &c.pattern_percents, rule.double_colon,
                        rule.dependencies, c.script, true);
    rule.dependencies = nullptr;
  }
  rule.clear();
}

pending_rule::~pending_rule() { clear(); }

void pending_rule::clear() {
  free_name_list(targets);
  free_name_list(dependencies);
  // The command text buffer serves the next rule of this makefile.
  std::string buffer = std::move(commands);
  buffer.clear();
  active = false;
  no_targets = false;
  targets = nullptr;
  has_target_pattern = false;
  target_pattern.clear();
  pattern_percent = 0;
  dependencies = nullptr;
  double_colon = false;
  commands = std::move(buffer);
  commands_line = 0;
  rule_line = 0;
}
