// DOS wildcards: matching a name against a pattern with '*' and '?', the
// renaming of a name by a wildcard target (ren *.c *.bak), and the expansion
// of a path pattern against a directory.
//
// Matching follows DOS rather than the POSIX glob: a pattern with a '.'
// matches the part before the last '.' of the name and the part after it
// separately, a name without '.' having an empty extension, so "*.*"
// matches every name and "*." only names without a dot; a pattern without
// '.' matches only names without one. '*' matches any run within its part;
// '?' one character, or none at the end of the part ("a?.c" matches "a.c").
// Names are compared exactly (case matters on POSIX hosts); a leading '.' is
// not special.
#pragma once

#include <string>
#include <string_view>
#include <vector>

bool has_dos_wildcards(std::string_view name);

bool dos_wildcard_match(std::string_view pattern, std::string_view name);

// The name a wildcard target gives `name`: in each part, '?' takes the
// character of the name at its position, '*' the rest of the name's part,
// other characters stand for themselves. A target without '.' is applied to
// the whole name.
std::string apply_rename_pattern(std::string_view name, std::string_view target);

// Splits a path ('/' and '\' both separate) into its directory prefix (with
// the final separator, or empty) and its last component.
struct path_split {
  std::string directory;
  std::string name;
};
path_split split_directory(std::string_view path);

// The entries of the pattern's directory whose names match its last
// component, sorted byte-wise, each with the directory prefix as written
// (separators as the user wrote them);
// "." and ".." never match. `files_only` leaves directories out. A pattern
// without wildcards comes back alone when it exists (and, for files_only,
// is not a directory).
std::vector<std::string> expand_dos_wildcard(std::string_view pattern, bool files_only);
