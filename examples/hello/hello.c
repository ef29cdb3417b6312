/*
 * Passes "world" to greet once, then main returns 0 as success.
 */
#include "greet.h"

int main(void) { greet("world"); return 0; }
