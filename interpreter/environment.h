// The interpreter's variables: a table of its own, filled from the process
// environment at start-up and changed by SET, PATH and PROMPT. Programs get
// an environment built from it, so a value that is replaced is gone (the C
// library's setenv keeps every old one).
//
// Names are matched without case, as on DOS: SET writes a name in upper case
// and replaces the variable whatever case it had; an inherited name keeps its
// spelling until then. Values keep their case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct dos_variable {
  std::string name;
  std::string value;
};

// Replaces the table with the variables of a NAME=VALUE array (null-ended).
void load_variables(char* const* host_environment);

// The value of a variable, or nullptr. An exact match of the name wins over
// one that differs only in case.
const std::string* find_variable(std::string_view name);

// The same as a '%' form looks it up (the usual percent_context lookup).
const char* variable_text(const std::string& name);

// Sets a variable under its upper-case name (an empty value removes it);
// the newest variable comes last, as DOS lists them.
void set_variable(std::string_view name, std::string_view value);

// The variables in the order SET lists them.
const std::vector<dos_variable>& all_variables();

// The environment for a program: NAME=VALUE strings, null-ended, PATH
// written in the host form (see host_path_list). Valid until the next change.
char* const* child_environment();

// The directories of a PATH value: it splits at ';' (the DOS separator) and
// at ':' (the host's), except the ':' of a drive prefix, a letter and ':'
// starting an element before a '\' ("C:\TOOLS"). The one drive's prefix is
// dropped, so "C:\TOOLS" is "/TOOLS"; an element on any other drive is left
// out. An empty element is the current directory, as on the host.
std::vector<std::string> path_directories(std::string_view path_value);

// The same directories joined with ':' (the host form), '\' turned into '/'.
std::string host_path_list(std::string_view path_value);
