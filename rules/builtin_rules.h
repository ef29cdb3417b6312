// The built-in suffixes, suffix rules, pattern rules and tool variables, and
// the four start-up steps that install them (in this order: suffixes and
// suffix rules before the makefiles are read, tool variables after the
// built-in variables, pattern rules after `convert_suffix_rules`).
// Under --no-builtin-rules only the tool variables are installed, and
// SUFFIXES is empty.
#pragma once

struct file_node;

void install_builtin_suffixes();
void install_builtin_suffix_rules();
void define_builtin_tool_variables();
void install_builtin_pattern_rules();
