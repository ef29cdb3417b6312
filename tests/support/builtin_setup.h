// Start-up's steps that put the built-in suffixes, suffix rules, tool
// variables and pattern rules in place, in the driver's order, for tests and
// benchmarks that need the rule list as a run without makefile rules has it.
#pragma once

#include "language/file_table.h"
#include "rules/builtin_rules.h"
#include "rules/pattern_rules.h"

inline void install_builtin_rule_set() {
  install_builtin_suffixes();
  install_builtin_suffix_rules();
  define_builtin_tool_variables();
  resolve_dependencies();
  convert_suffix_rules();
  install_builtin_pattern_rules();
  count_rule_limits();
}
