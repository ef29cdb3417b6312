// Pattern rules: the one ordered list of implicit rules. Rules arrive in this
// order during start-up: pattern rules from makefiles (while reading), old
// suffix rules converted after reading (`convert_suffix_rules`), then the
// built-in pattern rules. A makefile rule replaces an identical earlier rule;
// converted and built-in rules never replace one, so a makefile's rule wins
// over a suffix rule, and a suffix rule over a built-in one.
//
// Protocol: add rules; call `count_rule_limits` once after the built-ins
// (it also drops rules that can never match); from then on the list is
// read-only except for the `being_tried` flags of the implicit rule search.
//
// Rules live until the end of the run; command scripts may be shared and are
// never freed with a rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct command_script;
struct dep_link;

// One implicit rule. Each target holds a '%'; `target_tails[i]` is the offset
// just after the '%' of target i. For a dependency pattern, `dep_link::flags`
// is `in_missing_dir`: its directory part (before a '/' that precedes the
// '%') names a directory that does not exist (set by `count_rule_limits`).
struct pattern_rule {
  pattern_rule* next_rule = nullptr;
  pattern_rule* previous_rule = nullptr;  // kept by the list, so a rule leaves it without a walk
  std::uint64_t list_position = 0;        // grows along the list
  std::vector<std::string> target_patterns;
  std::vector<std::size_t> target_lengths;
  std::vector<std::size_t> target_tails;
  dep_link* dep_patterns = nullptr;  // written order; may be empty
  command_script* script = nullptr;  // none for a rule without commands
  bool is_terminal = false;          // written with "::"
  bool being_tried = false;          // set by the implicit rule search
};

// The rule list. The four counters are set only by `count_rule_limits`.
struct pattern_rule_state {
  pattern_rule* rule_list_head = nullptr;
  pattern_rule* rule_list_tail = nullptr;
  unsigned num_pattern_rules = 0;
  unsigned most_rule_targets = 0;
  unsigned most_rule_deps = 0;
  std::size_t longest_rule_dep = 0;
  // Grows whenever a rule joins or leaves the list (also across a reset), so
  // what is derived from the list knows when to derive it again.
  std::uint64_t list_changes = 0;
};
extern pattern_rule_state pattern_rules;

// Frees every rule with its dependency patterns (tests, fuzzing).
void reset_pattern_rules();

// One entry of a built-in rule table: a target pattern, blank-separated
// dependency patterns, command text.
struct builtin_rule_entry {
  const char* target;
  const char* dependencies;
  const char* commands;
};

// Adds a rule at the tail; an identical rule (same targets, same dependency
// names) is replaced with `override_existing`, else the new rule is freed.
// True when the new rule is in the list.
bool add_pattern_rule(pattern_rule* rule, bool override_existing);

// Builds a rule from its targets and adds it. `percents` holds the offset of
// each target's '%' (none: found here with `find_unquoted_percent`, which may
// remove quoting backslashes). The terminal flag is set only when the rule
// was added. True when added.
bool define_pattern_rule(std::vector<std::string> targets, const std::vector<std::size_t>* percents,
                         bool terminal, dep_link* dependencies, command_script* script,
                         bool override_existing);

// Adds one entry of a built-in table; never replaces an existing rule.
void install_builtin_pattern_rule(const builtin_rule_entry& entry, bool terminal);

// Frees a rule (not its dependency patterns) and unlinks it; `predecessor`
// is its predecessor in the list, or none for the first rule and for a rule
// never linked in.
void free_pattern_rule(pattern_rule* rule, pattern_rule* predecessor);

// Turns the suffix rules (targets ".c.o", ".c" ... built from the .SUFFIXES
// list) into pattern rules, and adds the rule %S for every suffix S.
void convert_suffix_rules();

// Sets the counters and `in_missing_dir`, dropping rules whose dependency
// lies under a missing absolute directory.
void count_rule_limits();

// The "# Implicit Rules" section of the data-base printout.
void print_pattern_rules();
