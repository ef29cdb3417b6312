/*
 * Keeps the process-wide label and recursion level, and restores both defaults.
 */
#include "base/run_identity.h"

namespace run_identity {

std::string program_label = "make";
unsigned nesting_level = 0;

void reset() {
  program_label = "make";
  nesting_level = 0;
}

}  // namespace run_identity
