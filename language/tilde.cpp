/*
 * Splits the name at its first '/' into a user and a remainder, looks up the home directory, and
 * writes `out` only once one is found.
 */
#include "language/tilde.h"

#include "base/platform/host.h"
#include "base/switch_values.h"
#include "language/expand.h"

bool expand_tilde(std::string_view name, std::string& out) {
  if (name.empty() || name[0] != '~') return false;
  size_t slash = name.find('/');
  // For "~user/src" the slash is at 5, so the user is the 4 characters "user" and the rest "/src";
  // "~" alone gives an empty user.
  std::string_view user = name.substr(1, slash == std::string_view::npos ? name.npos : slash - 1);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : name.substr(slash);
  std::string home;
  if (user.empty()) {
    // $(HOME) first (a makefile may set it), quietly; then the environment.
    home = expand_quietly("$(HOME)");
    const char* h = platform::get_env("HOME");
    if (!home.empty()) {
    } else if (h && *h) {
      home = h;
    } else if (!platform::home_directory("", home)) {
      return false;
    }
  } else if (!platform::home_directory(user, home)) {
    return false;
  }
  out = home;
  out.append(rest);
  return true;
}
