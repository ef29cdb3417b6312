// Pattern rules and the conversion of suffix rules into them.
#pragma once

void convert_suffix_rules();
void count_rule_limits();
// The "# Implicit Rules" section of the data-base printout.
void print_pattern_rules();
