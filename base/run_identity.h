// Who this run is: the label every message starts with, the recursion level
// read from MAKELEVEL and the version. The driver sets them at start-up;
// everything else only reads them.
#pragma once

#include <string>

namespace run_identity {

// The last '/' component of the normalised argv[0] with a trailing ".exe"
// cut, or "make" for an empty argv[0].
extern std::string program_label;
// Recursion level from MAKELEVEL (0 when absent).
extern unsigned nesting_level;
// The value of MAKE_VERSION and of the version banner.
inline constexpr const char* version_string = "1.0";

// Back to the label "make" at level 0 (tests).
void reset();

}  // namespace run_identity
