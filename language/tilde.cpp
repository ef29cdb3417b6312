#include "language/tilde.h"

#include <pwd.h>
#include <unistd.h>

#include "driver/platform/host.h"

bool expand_tilde(std::string_view name, std::string& out) {
  if (name.empty() || name[0] != '~') return false;
  size_t slash = name.find('/');
  std::string_view user = name.substr(1, slash == std::string_view::npos ? name.npos : slash - 1);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : name.substr(slash);
  std::string home;
  if (user.empty()) {
    const char* h = platform::get_env("HOME");
    if (h && *h) {
      home = h;
    } else {
      struct passwd* pw = ::getpwuid(::getuid());
      if (!pw || !pw->pw_dir) return false;
      home = pw->pw_dir;
    }
  } else {
    std::string u(user);
    struct passwd* pw = ::getpwnam(u.c_str());
    if (!pw || !pw->pw_dir) return false;
    home = pw->pw_dir;
  }
  out = home;
  out.append(rest);
  return true;
}
