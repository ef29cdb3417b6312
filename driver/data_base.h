// The one reset of the whole data base: every unit that holds records or
// settings of a run has its own reset, and this calls them all, so a test or
// a fuzzing harness starts from what a new process starts from.
#pragma once

// Forgets every file (the default goal, .DEFAULT and .SUFFIXES included),
// variable, pattern rule (converted suffix rules and built-ins included),
// search path, directory listing, makefile read, open conditional, switch
// value and goal, the makefile position of messages and the run's identity
// (label and nesting level). Installs nothing.
void reset_data_base();
