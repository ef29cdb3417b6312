// Expansion of a leading "~" or "~user" in a file name through HOME and the
// host's user database.
#pragma once

#include <string>
#include <string_view>

// The name with its leading "~" or "~user" replaced by the home directory;
// false (and `out` untouched) when the name has none or it cannot be found.
bool expand_tilde(std::string_view name, std::string& out);
