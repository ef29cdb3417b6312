/*
 * One shared object; its constant defaults exist before any dynamic initialiser runs.
 */
#include "base/switch_values.h"

switch_values switches;
