// Placeholder until the implicit rule search lands: no rule is ever found.
#include "rules/implicit_search.h"

bool find_implicit_rule(file_node*, unsigned) { return false; }
