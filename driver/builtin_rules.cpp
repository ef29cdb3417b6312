// Placeholder until the built-in tables land.
#include "driver/builtin_rules.h"

#include "language/file_table.h"

// Null until install_builtin_suffixes enters .SUFFIXES; the file table owns the record, so
// reset_data_base frees it.
file_node* suffixes_node = nullptr;

void install_builtin_suffixes() { suffixes_node = add_file(".SUFFIXES"); }
void install_builtin_suffix_rules() {}
void define_builtin_tool_variables() {}
void install_builtin_pattern_rules() {}
