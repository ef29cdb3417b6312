// The makefile reader: finds the makefiles (MAKEFILES, --file, the default
// names, include directories) and reads them into the data base.
#pragma once

struct dep_link;
struct string_list;

// Read flags in a `dep_link` of the chain of makefiles read.
inline constexpr unsigned makefile_included = 2;
inline constexpr unsigned makefile_optional = 4;

// Reads every makefile; gives the chain of makefiles read or to be remade,
// newest first.
dep_link* load_makefiles(string_list* files);

// Sets the directories searched for included makefiles (none: the defaults).
void set_include_directories(string_list* dirs);
