// VPATH and vpath search paths.
#pragma once

void build_search_paths();
// The "# VPATH Search Paths" section of the data-base printout.
void print_search_paths();
