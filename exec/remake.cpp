// Placeholder until the remake engine lands.
#include "exec/remake.h"

int update_goals(dep_link*, bool) { return -1; }
