// The makefile reader: finds the makefiles (MAKEFILES, --file, the default
// names, include directories) and reads them into the data base, line by
// line, through the directives and the rule parser.
//
// Protocol: the driver calls `set_include_directories` once, then
// `load_makefiles` once; `include` lines call `load_one_makefile` while
// reading.
#pragma once

#include <string>
#include <vector>

struct dep_link;
struct string_list;

// Read flags in a `dep_link` of the chain of makefiles read, and the flags
// of `load_one_makefile`.
inline constexpr unsigned makefile_no_default_goal = 1;  // its rules never set the default goal
inline constexpr unsigned makefile_included = 2;         // search the include directories
inline constexpr unsigned makefile_optional = 4;         // missing is no error (`missing_ok`)
inline constexpr unsigned makefile_no_tilde = 8;         // no "~" expansion of the name

// Reads every makefile; gives the chain of makefiles read or to be remade,
// newest first, which the caller then owns. The --file entries are replaced
// by the names of their records.
dep_link* load_makefiles(string_list* files);

// Reads one makefile; 1 when it was read, 0 when it could not be opened
// (errno is that of the failed open). Either way it joins the chain of
// makefiles read (the reader's until `load_makefiles` hands it over, freed
// by `reset_reader`).
int load_one_makefile(const char* name, unsigned flags);

// Sets the directories searched for included makefiles: the given ones that
// are directories, then the default ones that are.
void set_include_directories(string_list* dirs);
const std::vector<std::string>& include_directories();

// Whether any makefile could be opened and was read.
bool any_makefile_opened();

// Forgets the makefiles read, the include directories and the open
// conditionals (tests).
void reset_reader();
