// The built-in suffixes, suffix rules, pattern rules and tool variables.
#pragma once

struct file_node;

extern file_node* suffixes_node;

void install_builtin_suffixes();
void install_builtin_suffix_rules();
void define_builtin_tool_variables();
void install_builtin_pattern_rules();
