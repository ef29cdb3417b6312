/*
 * Keeps the pattern rules as a doubly linked list in search order, plus a hash index that finds a
 * rule identical to a new one. Makefile definitions, built-in entries and converted suffix rules
 * pass through `add_pattern_rule`, which rejects the newcomer or replaces the old rule, then
 * appends. Linking and unlinking update the list, the index, the rule count and `list_changes`
 * together, so code that changes a linked rule's targets or dependency names directly would leave
 * the index stale. `count_rule_limits` later measures the finished list and drops rules whose
 * absolute dependency directory is missing.
 */
#include "rules/pattern_rules.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "rules/builtin_rules.h"
#include "base/memory.h"
#include "base/messages.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "language/name_list.h"
#include "base/quoting.h"
#include "base/dir_cache.h"

pattern_rule_state pattern_rules;

namespace {

// The rules an added rule can be identical to, found by the target that all
// their targets share and by their dependency names, so adding a rule costs a
// lookup, not a walk over the list (quadratic at 100,000 makefile rules).
// Each vector is in list order.
std::unordered_map<std::string, std::vector<pattern_rule*>> identity_index;
// Grows with each append and is not lowered by a removal, so positions may have gaps but still
// order the rules as the list does.
std::uint64_t last_list_position = 0;

// The dependency names, each after a NUL: names hold none, and targets are
// never empty, so a key tells its target and names apart.
std::string dependency_key(const dep_link* d) {
  // A rule "%.o: %.c" is indexed under "%.o", a NUL and "%.c". Without dependencies the key is the
  // bare target.
  std::string key;
  for (; d; d = d->next) key.append(1, '\0').append(dep_link_name(d));
  return key;
}

// The target every target of the rule equals; none when two differ. A rule
// without targets shares the empty one (and so equals any target).
std::optional<std::string_view> common_target(const pattern_rule* r) {
  const std::vector<std::string>& t = r->target_patterns;
  for (std::size_t i = 1; i < t.size(); ++i)
    if (t[i] != t[0]) return std::nullopt;
  return t.empty() ? std::string_view() : std::string_view(t[0]);
}

void index_rule(pattern_rule* r) {
  // A rule with differing targets, such as "%.tab.c %.tab.h", stays out of the index: it can never
  // count as the existing identical rule, though it can itself be found identical to an indexed
  // one.
  if (std::optional<std::string_view> t = common_target(r))
    identity_index[std::string(*t) + dependency_key(r->dep_patterns)].push_back(r);
}

// Rebuilds the key from the rule's current targets and dependency names, so it must run while the
// dependency chain is still alive.
void unindex_rule(const pattern_rule* r) {
  std::optional<std::string_view> t = common_target(r);
  if (!t) return;
  auto it = identity_index.find(std::string(*t) + dependency_key(r->dep_patterns));
  if (it == identity_index.end()) return;
  std::vector<pattern_rule*>& rules = it->second;
  std::erase(rules, r);
  if (rules.empty()) identity_index.erase(it);
}

// The first rule of the list that is identical to `rule`: all its targets
// equal one target of `rule`, and the dependency names agree pairwise.
pattern_rule* first_identical(const pattern_rule* rule) {
  // A new rule without targets has no target to be equal to, so it is always appended.
  if (rule->target_patterns.empty()) return nullptr;
  std::string deps = dependency_key(rule->dep_patterns);
  pattern_rule* first = nullptr;
  // The front of a vector is its earliest rule, since rules are added at the back and erasing
  // keeps the order. Several targets can each hit a different vector, so the smallest
  // `list_position` decides between them.
  auto consider = [&](std::string_view target) {
    auto it = identity_index.find(std::string(target) + deps);
    if (it == identity_index.end()) return;
    pattern_rule* r = it->second.front();
    if (!first || r->list_position < first->list_position) first = r;
  };
  // Finds rules without targets, which are indexed under the empty target and match whatever the
  // new rule's targets are.
  consider("");
  for (const std::string& t : rule->target_patterns) consider(t);
  return first;
}

// The position must be set before indexing, and the dependency chain must already be attached,
// because the key is built from it.
void append_rule(pattern_rule* rule) {
  rule->previous_rule = pattern_rules.rule_list_tail;
  rule->list_position = ++last_list_position;
  if (pattern_rules.rule_list_tail)
    pattern_rules.rule_list_tail->next_rule = rule;
  else
    pattern_rules.rule_list_head = rule;
  pattern_rules.rule_list_tail = rule;
  index_rule(rule);
  // Kept up to date here as well, so a printout before `count_rule_limits`
  // (a fatal error while reading, under --print-data-base) agrees with it.
  ++pattern_rules.num_pattern_rules;
  ++pattern_rules.list_changes;
}

// Frees the links alone; file nodes they may point to are left untouched.
void free_dep_chain(dep_link* d) {
  while (d) {
    dep_link* next = d->next;
    delete d;
    d = next;
  }
}

command_script* builtin_script(const char* text) {
  command_script* s = new_command_script();
  s->text = strdup_or_die(text);
  return s;
}

}  // namespace

void reset_pattern_rules() {
  // Their scripts belong to the command scripts' own reset.
  for (pattern_rule* r = pattern_rules.rule_list_head; r;) {
    pattern_rule* next = r->next_rule;
    free_dep_chain(r->dep_patterns);
    delete r;
    r = next;
  }
  // The change counter survives the reset and moves on by one, so a value remembered before the
  // reset cannot equal the one after it.
  std::uint64_t changes = pattern_rules.list_changes;
  pattern_rules = pattern_rule_state();
  pattern_rules.list_changes = changes + 1;
  identity_index.clear();
  last_list_position = 0;
}

// Takes ownership of `rule`: on false it has been deleted, but its dependency chain and script are
// still the caller's. On true it is at the tail, even when it replaced a rule further up. The
// terminal flag is cleared here, so callers set it after success.
bool add_pattern_rule(pattern_rule* rule, bool override_existing) {
  rule->being_tried = false;
  rule->is_terminal = false;
  rule->next_rule = nullptr;
  rule->previous_rule = nullptr;

  if (pattern_rule* existing = first_identical(rule)) {
    if (!override_existing) {
      free_pattern_rule(rule, nullptr);
      return false;
    }
    dep_link* replaced = existing->dep_patterns;
    // The old rule's key is rebuilt from its dependency names during this call, so the chain is
    // saved first and freed afterwards.
    free_pattern_rule(existing, existing->previous_rule);  // still indexed by them
    free_dep_chain(replaced);
  }
  append_rule(rule);
  return true;
}

// On false the caller still owns `dependencies` and must free them. When `percents` is given, it
// needs one offset for each target, in the same order.
bool define_pattern_rule(std::vector<std::string> targets, const std::vector<std::size_t>* percents,
                         bool terminal, dep_link* dependencies, command_script* script,
                         bool override_existing) {
  pattern_rule* rule = new pattern_rule;
  rule->target_patterns = std::move(targets);
  rule->dep_patterns = dependencies;
  rule->script = script;
  std::size_t count = rule->target_patterns.size();
  rule->target_lengths.reserve(count);
  rule->target_tails.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string& target = rule->target_patterns[i];
    // The given offset is checked against the string, so a wrong one stops the program here. For
    // "lib%.a" the offset is 3, the stored length 6 and the tail 4, where ".a" begins.
    std::size_t percent = percents ? (*percents)[i] : find_unquoted_percent(target);
    if (percent == std::string::npos || percent >= target.size() || target[percent] != '%')
      internal_error("define_pattern_rule: a target pattern without `%'");
    rule->target_lengths.push_back(target.size());
    rule->target_tails.push_back(percent + 1);
  }
  if (!add_pattern_rule(rule, override_existing)) return false;
  rule->is_terminal = terminal;
  return true;
}

// Never replaces an existing rule, so an identical one already in the list wins over the built-in
// entry.
void install_builtin_pattern_rule(const builtin_rule_entry& entry, bool terminal) {
  pattern_rule* rule = new pattern_rule;
  rule->target_patterns.emplace_back(entry.target);
  std::string& target = rule->target_patterns.back();
  std::size_t percent = find_unquoted_percent(target);
  if (percent == std::string::npos) internal_error("built-in pattern rule target without `%'");
  rule->target_lengths.push_back(target.size());
  rule->target_tails.push_back(percent + 1);

  // The parser takes a pointer to writable characters, so it works on a local copy of the entry's
  // text.
  std::string text = entry.dependencies;
  char* position = text.data();
  rule->dep_patterns = glob_name_list(parse_name_list<dep_link>(&position, '\0', true));
  // Remembered separately because a rejected rule is deleted, and the chain could not be reached
  // through it any more.
  dep_link* deps = rule->dep_patterns;
  if (!add_pattern_rule(rule, false)) {
    free_dep_chain(deps);
    return;
  }
  rule->is_terminal = terminal;
  // Made only after the rule was accepted, so a rejected entry creates no script.
  rule->script = builtin_script(entry.commands);
}

// Unlinks and deletes a rule, leaving its dependency chain and script to the caller. The
// predecessor must be null for the first rule and for a rule never linked; in the second case the
// list, index and counters stay as they are.
void free_pattern_rule(pattern_rule* rule, pattern_rule* predecessor) {
  if (predecessor && rule == pattern_rules.rule_list_head)
    internal_error("free_pattern_rule: a predecessor given for the first rule");
  pattern_rule* successor = rule->next_rule;
  // Must be worked out before the head changes below, since afterwards the first rule would no
  // longer be recognised as linked.
  bool linked = rule == pattern_rules.rule_list_head || predecessor;
  if (rule == pattern_rules.rule_list_head)
    pattern_rules.rule_list_head = successor;
  else if (predecessor)
    predecessor->next_rule = successor;
  if (rule == pattern_rules.rule_list_tail) pattern_rules.rule_list_tail = predecessor;
  if (linked) {
    if (successor) successor->previous_rule = predecessor;
    unindex_rule(rule);
    if (pattern_rules.num_pattern_rules) --pattern_rules.num_pattern_rules;
    ++pattern_rules.list_changes;
  }
  delete rule;
}

// --- suffix rules ------------------------------------------------------------

namespace {

// A rule "%T: %S" (no source: no dependencies; `archive_member`: the target
// "(%.o)"), never replacing an existing identical rule.
void suffix_pair_to_pattern(std::string_view target_suffix, bool archive_member,
                            const std::string* source_suffix, command_script* commands) {
  std::vector<std::string> targets;
  std::vector<std::size_t> percents;
  if (archive_member) {
    targets.emplace_back("(%.o)");
    percents.push_back(1);
  } else {
    targets.emplace_back(std::string("%").append(target_suffix));
    percents.push_back(0);
  }
  dep_link* dep = nullptr;
  if (source_suffix) {
    dep = new dep_link;
    dep->dep_name = "%" + *source_suffix;
  }
  // A rejected rule leaves its dependency with the caller, so it is freed here. The commands
  // belong to the suffix rule's file node and are kept.
  if (!define_pattern_rule(std::move(targets), &percents, false, dep, commands, false))
    free_dep_chain(dep);
}

}  // namespace

// Turns old-style suffix rules into pattern rules, in the order of the suffix list. With suffixes
// ".c" and ".o", commands on ".c" give "%: %.c" and commands on ".c.o" give "%.o: %.c".
void convert_suffix_rules() {
  if (!file_table.suffixes_node) return;
  std::string joined;
  for (dep_link* s = file_table.suffixes_node->dependencies; s; s = s->next) {
    std::string source(dep_link_name(s));
    // Each suffix also gets a rule such as "%.c:" with neither dependencies nor commands.
    suffix_pair_to_pattern(source, false, nullptr, nullptr);

    file_node* single = s->dep_file ? s->dep_file : find_file(source);
    if (single && single->commands) suffix_pair_to_pattern("", false, &source, single->commands);

    for (dep_link* t = file_table.suffixes_node->dependencies; t; t = t->next) {
      if (t == s) continue;
      std::string_view target = dep_link_name(t);
      joined.assign(source).append(target);
      file_node* pair = find_file(joined);
      if (!pair || !pair->commands) continue;
      // Commands on ".c.a" give two rules: "(%.o): %.c" for archive members first, then the plain
      // "%.a: %.c".
      if (target == ".a") suffix_pair_to_pattern("", true, &source, pair->commands);
      suffix_pair_to_pattern(target, false, &source, pair->commands);
    }
  }
}

void count_rule_limits() {
  pattern_rule_state& s = pattern_rules;
  s.num_pattern_rules = s.most_rule_targets = s.most_rule_deps = 0;
  s.longest_rule_dep = 0;
  std::string dir;
  pattern_rule* last_kept = nullptr;
  for (pattern_rule* r = s.rule_list_head; r;) {
    // Saved now because `r` may be deleted before the loop moves on.
    pattern_rule* next = r->next_rule;
    ++s.num_pattern_rules;
    if (r->target_patterns.size() > s.most_rule_targets)
      s.most_rule_targets = unsigned(r->target_patterns.size());

    unsigned deps = 0;
    bool never_matches = false;
    for (dep_link* d = r->dep_patterns; d; d = d->next) {
      ++deps;
      std::string_view name = dep_link_name(d);
      if (name.size() > s.longest_rule_dep) s.longest_rule_dep = name.size();
      std::size_t slash = name.rfind('/');
      std::size_t percent = name.find('%');
      d->in_missing_dir = false;
      // The directory can be checked only if it does not depend on the stem: "src/%.c" yields
      // "src", while "%/main.c" and a name without a slash or percent are passed over.
      if (slash == std::string_view::npos || percent == std::string_view::npos || percent < slash)
        continue;
      dir.assign(slash == 0 ? std::string_view("/") : name.substr(0, slash));
      d->in_missing_dir = !dir_contains(dir, "");
      // A missing absolute directory removes the whole rule. A missing relative one is just
      // flagged on the dependency, and the rule stays.
      if (d->in_missing_dir && dir[0] == '/') {
        never_matches = true;
        break;
      }
    }
    if (never_matches) {
      dep_link* deps = r->dep_patterns;
      // `last_kept` is the true predecessor, since the rules dropped after it are already
      // unlinked.
      free_pattern_rule(r, last_kept);  // counts itself off again
      free_dep_chain(deps);
      r = next;
      continue;
    }
    if (deps > s.most_rule_deps) s.most_rule_deps = deps;
    last_kept = r;
    r = next;
  }
}

// --- printout ------------------------------------------------------------------

namespace {

void print_one_rule(const pattern_rule* r) {
  for (std::size_t i = 0; i < r->target_patterns.size(); ++i)
    std::printf("%s%c", r->target_patterns[i].c_str(),
                i + 1 < r->target_patterns.size() ? ' ' : ':');
  // A terminal rule prints with a double colon, as in "%.o::".
  if (r->is_terminal) std::fputc(':', stdout);
  print_dependency_names(r->dep_patterns);
  std::fputc('\n', stdout);
  if (r->script) dump_script(r->script);
}

}  // namespace

void print_pattern_rules() {
  std::fputs("\n# Implicit Rules\n", stdout);
  unsigned rules = 0, terminal = 0;
  for (const pattern_rule* r = pattern_rules.rule_list_head; r; r = r->next_rule) {
    std::fputc('\n', stdout);
    print_one_rule(r);
    ++rules;
    if (r->is_terminal) ++terminal;
  }
  if (rules == 0)
    std::fputs("\n# No implicit rules.\n", stdout);
  else
    std::printf("\n# %u implicit rules, %u terminal.\n", rules, terminal);
  // Compares the maintained count with the rules actually walked, so a link or unlink that missed
  // its bookkeeping shows up here.
  if (pattern_rules.num_pattern_rules != rules)
    report_fatal("BUG: num_pattern_rules wrong!  %u != %u", pattern_rules.num_pattern_rules, rules);
}
