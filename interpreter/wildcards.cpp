// DOS wildcard matching and expansion.
#include "interpreter/wildcards.h"

#include <algorithm>

#include "base/platform/host.h"
#include "interpreter/dos_paths.h"

namespace {

// Matches one part (name or extension) of a name. A mismatch goes back only
// to the latest '*', which takes one more character: what an earlier '*'
// matched never needs to change, so the time stays proportional to the
// product of the lengths however many '*' the pattern has.
bool match_part(std::string_view p, std::string_view s) {
  std::size_t pi = 0, si = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (si < s.size()) {
    // Tested before the literal comparison, so a '*' in the pattern is a wildcard even where the
    // name itself holds a '*'. It matches nothing at first, and resume notes where it may grow
    // from.
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      resume = si;
    } else if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++pi, ++si;
    } else if (star != std::string_view::npos) {
      // With "a*bc" against "abbc", the 'c' fails at index 2; resume goes from 1 to 2, the '*'
      // takes the first 'b', and "bc" matches the rest.
      pi = star + 1;
      si = ++resume;
    } else {
      return false;
    }
  }
  // At the end of the part only '*' and the padding '?' may remain.
  while (pi < p.size() && (p[pi] == '*' || p[pi] == '?')) ++pi;
  return pi == p.size();
}

struct name_parts {
  std::string_view base, ext;
  bool has_dot;
};

// The parts are views into `name`, which must outlive them. "a.tar.gz" gives "a.tar" and "gz";
// "a." and "a" both have an empty ext, and has_dot tells them apart.
name_parts split_at_last_dot(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}, false};
  return {name.substr(0, dot), name.substr(dot + 1), true};
}

// Literals use up a position of the source too: "x?z*" on "report" takes 'e' for the '?' and "ort"
// for the '*', giving "xezort".
std::string rename_part(std::string_view source, std::string_view target) {
  std::string out;
  std::size_t pos = 0;
  for (char c : target) {
    if (c == '*') {
      // Literals can push pos past the end of a short source, where substr would throw.
      if (pos < source.size()) out += source.substr(pos);
      pos = source.size();
    } else if (c == '?') {
      if (pos < source.size()) out += source[pos];
      ++pos;
    } else {
      out += c;
      ++pos;
    }
  }
  return out;
}

}  // namespace

bool has_dos_wildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  name_parts p = split_at_last_dot(pattern);
  name_parts s = split_at_last_dot(name);
  if (!p.has_dot) return !s.has_dot && match_part(p.base, s.base);
  return match_part(p.base, s.base) && match_part(p.ext, s.ext);
}

std::string apply_rename_pattern(std::string_view name, std::string_view target) {
  name_parts t = split_at_last_dot(target);
  if (!t.has_dot) return rename_part(name, target);
  name_parts s = split_at_last_dot(name);
  std::string ext = rename_part(s.ext, t.ext);
  std::string out = rename_part(s.base, t.base);
  // An empty extension drops the dot as well, so "*." turns "a.c" into "a".
  if (!ext.empty()) out += "." + ext;
  return out;
}

path_split split_directory(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) return {{}, std::string(path)};
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

std::vector<std::string> expand_dos_wildcard(std::string_view pattern, bool files_only) {
  std::vector<std::string> out;
  if (!has_dos_wildcards(pattern)) {
    file_status st = host().stat_path(host_path(pattern));
    if (st.exists && !(files_only && st.is_directory)) out.emplace_back(pattern);
    return out;
  }
  // Only the last component is matched as a pattern; a wildcard in the directory part goes to
  // host_path as written.
  path_split parts = split_directory(pattern);
  std::vector<std::string> names;
  // A directory that can't be read gives an empty list, just as one without matches does.
  if (!host().read_directory(parts.directory.empty() ? "." : host_path(parts.directory), names)) return out;
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (n == "." || n == ".." || !dos_wildcard_match(parts.name, n)) continue;
    std::string path = parts.directory + n;
    if (files_only && host().stat_path(host_path(path)).is_directory) continue;
    out.push_back(std::move(path));
  }
  return out;
}
