// Placeholder until search paths land.
#include "rules/search_path.h"

#include <cstdio>

void build_search_paths() {}
void print_search_paths() {
  std::fputs("\n# VPATH Search Paths\n\n# No `vpath' search paths.\n\n# No general (`VPATH' variable) search path.\n", stdout);
}
