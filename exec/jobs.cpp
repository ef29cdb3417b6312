// Placeholder until job control lands.
#include "exec/jobs.h"

unsigned child_count = 0;

void reap_children(bool, bool) { child_count = 0; }
