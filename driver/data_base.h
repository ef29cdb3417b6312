// The one reset of the whole data base: every unit that holds records or
// settings of a run has its own reset, and this calls them all, so a test or
// a fuzzing harness starts from what a new process starts from.
#pragma once

// Frees every file (the default goal, .DEFAULT and .SUFFIXES included),
// command script, variable, pattern rule (converted suffix rules and
// built-ins included), search path, directory listing, makefile read and
// goal, and forgets the open conditionals, switch values, the makefile
// position of messages and the run's identity (label and nesting level).
// Installs nothing.
void reset_data_base();
