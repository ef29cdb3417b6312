// Recording a finished rule: its targets enter the file table (single- or
// double-colon entries, static pattern dependencies, the special cases of
// .DEFAULT and .SUFFIXES, the default goal) or, for '%' targets, become a
// pattern rule.
#pragma once

#include <cstddef>
#include <string>

struct dep_link;
struct name_node;

// The rule the reader has parsed and whose command lines may still follow.
// Owned by the makefile being read; `record_rule` consumes its chains and
// leaves it empty.
struct pending_rule {
  bool active = false;      // a rule line was read and is not yet recorded
  bool no_targets = false;  // the rule line began with ':': its commands are dropped
  name_node* targets = nullptr;  // written order
  bool has_target_pattern = false;
  std::string target_pattern;         // static pattern, quoting removed
  std::size_t pattern_percent = 0;    // offset of its '%'
  dep_link* dependencies = nullptr;   // written order, names unresolved
  bool double_colon = false;
  std::string commands;               // each line ends in a line end
  unsigned long commands_line = 0;    // line of the first command line
  unsigned long rule_line = 0;        // line of the rule line, for messages

  pending_rule() = default;
  pending_rule(const pending_rule&) = delete;
  pending_rule& operator=(const pending_rule&) = delete;
  // A rule that a fatal report left unrecorded still frees its lists (the
  // fuzzing harnesses go on after one).
  ~pending_rule();
  // Frees the lists and empties every field but the command text buffer.
  void clear();
};

// Enters the rule and empties `rule`. `may_set_default_goal` is false for the
// makefiles named in MAKEFILES. Fatal errors and warnings name the rule line.
void record_rule(pending_rule& rule, const char* makefile_name, bool may_set_default_goal);
