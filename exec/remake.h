// The remake engine: brings goals up to date depth first by modification times.
#pragma once

struct dep_link;

// Makes passes over the goal list. -1 nothing had to be done, 0 something was
// remade, 1 an update failed, 2 a command failed to start.
int update_goals(dep_link* goals, bool makefiles);
