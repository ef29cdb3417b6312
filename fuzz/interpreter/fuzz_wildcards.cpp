// Fuzzes DOS wildcard matching and renaming against a simple dynamic
// programming model of the documented rules.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interpreter/wildcards.h"

namespace {

// '*' any run, '?' one character or none when the part has ended.
bool model_part(std::string_view p, std::string_view s) {
  // m[i][j] tells whether the pattern from i on matches the text from j on. An exhausted pattern
  // matches only an exhausted text, hence the single cell set at first.
  std::vector<std::vector<char>> m(p.size() + 1, std::vector<char>(s.size() + 1, 0));
  m[p.size()][s.size()] = 1;
  // Filled from the ends backwards, since a cell reads the row below and, for '*', the cell to its
  // right.
  for (std::size_t i = p.size(); i-- > 0;)
    for (std::size_t j = s.size() + 1; j-- > 0;) {
      bool r;
      if (p[i] == '*') r = m[i + 1][j] || (j < s.size() && m[i][j + 1]);
      else if (p[i] == '?') r = j < s.size() ? m[i + 1][j + 1] : m[i + 1][j];
      else r = j < s.size() && p[i] == s[j] && m[i + 1][j + 1];
      m[i][j] = r;
    }
  return m[0][0];
}

bool model_match(std::string_view pattern, std::string_view name) {
  std::size_t pd = pattern.rfind('.'), nd = name.rfind('.');
  std::string_view pb = pattern.substr(0, pd), nb = name.substr(0, nd);
  std::string_view pe = pd == std::string_view::npos ? "" : pattern.substr(pd + 1);
  std::string_view ne = nd == std::string_view::npos ? "" : name.substr(nd + 1);
  // A pattern without a dot accepts only names without one: "*" rejects "a.c", while "*.*" accepts
  // "abc", whose extension counts as empty.
  if (pd == std::string_view::npos) return nd == std::string_view::npos && model_part(pb, nb);
  return model_part(pb, nb) && model_part(pe, ne);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find('\n');
  if (cut == std::string_view::npos) return 0;
  // Only the first newline separates, so the name may itself hold more of them.
  std::string_view pattern = input.substr(0, cut), name = input.substr(cut + 1);

  if (dos_wildcard_match(pattern, name) != model_match(pattern, name)) {
    std::fprintf(stderr, "match differs from the model\n");
    std::abort();
  }
  if (!has_dos_wildcards(pattern) && pattern == name && dos_wildcard_match(pattern, name) != true) std::abort();

  std::string renamed = apply_rename_pattern(name, pattern);
  // A plain pattern without a dot replaces the whole name, extension included: "a.c" renamed to
  // "b" gives "b".
  if (!has_dos_wildcards(pattern) && pattern.find('.') == std::string_view::npos && renamed != pattern) std::abort();

  path_split parts = split_directory(name);
  if (parts.directory + parts.name != name) std::abort();
  if (parts.name.find_first_of("/\\") != std::string::npos) std::abort();
  return 0;
}
