// Placeholder until the pattern-rule list lands.
#include "rules/pattern_rules.h"

#include <cstdio>

void convert_suffix_rules() {}
void count_rule_limits() {}
void print_pattern_rules() { std::fputs("\n# Implicit Rules\n\n# No implicit rules.\n", stdout); }
