// Makefile variables: records, the sets that hold them and the chains that
// stack sets for lookups (global set, a file's own set, a foreach scope).
// Every definition carries an origin, and a definition never replaces one of a
// stronger origin.
#pragma once

#include <string>
#include <string_view>

struct file_node;

enum variable_origin : unsigned short {
  origin_default = 0,
  origin_environment = 1,
  origin_makefile = 2,
  origin_environment_override = 3,
  origin_command_line = 4,
  origin_override = 5,
  origin_automatic = 6,
};

enum export_mode_value : unsigned short {
  export_always = 0,
  export_never = 1,
  export_if_set = 2,
  export_default = 3,
};

struct variable_record {
  variable_record* bucket_next = nullptr;
  std::string name;
  std::string value;
  unsigned short origin = origin_default;
  bool is_recursive = false;
  bool being_expanded = false;
  unsigned short export_mode = export_default;
};

// Defines a variable in the current chain's innermost set (origin rule applied)
// and gives the record.
variable_record* set_variable(std::string_view name, std::string_view value,
                              variable_origin origin, bool recursive);

// The record found first along the current chain, or none.
variable_record* find_variable(std::string_view name);

// The "# Variables" section of the data-base printout.
void dump_all_variables();

// If the line is an assignment, performs it and gives the record; otherwise
// gives none and changes nothing. `file` is the makefile name or null.
variable_record* parse_assignment(const char* file, unsigned long line, std::string_view text,
                                  variable_origin origin);

// Defines the built-in variables (MAKELEVEL, MAKE_VERSION, SHELL, ...).
void install_builtin_variables();
