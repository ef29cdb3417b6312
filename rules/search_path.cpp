/*
 * Keeps lists of directories, each tied to a name pattern, plus one general list, and finds files
 * through them. `define_search_path` pushes each new list on the front, so the chain stands newest
 * first until `build_search_paths` turns it into definition order and derives the general list
 * from `VPATH`. That step belongs once, after the definitions: a second run would reverse the
 * chain again. Lookups then try the matching patterns in order, the general list last, and
 * overwrite the caller's name only on success.
 */
#include "rules/search_path.h"

#include <cstdio>

#include "base/switch_values.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "base/quoting.h"
#include "base/dir_cache.h"
#include "language/functions.h"

search_path_state search_paths;

void reset_search_paths() {
  for (search_path* p : {search_paths.search_path_list, search_paths.general_search_path})
    while (p) {
      // The link is read before the node that holds it is freed.
      search_path* next = p->next;
      delete p;
      p = next;
    }
  search_paths = search_path_state();
}

namespace {

// Runs of separators are skipped as a whole by the caller, so "a::b" yields two elements and no
// empty one.
bool is_separator(char c) { return c == ';' || c == ':' || c == ' ' || c == '\t'; }

// Where the element starting at `start` ends. A ':' right after a single
// letter that begins the element and before '/' or '\' is a DOS drive's.
std::size_t element_end(std::string_view text, std::size_t start) {
  std::size_t j = start;
  // Setting bit 0x20 folds ASCII capitals to small letters. `start` must lie inside the text. In
  // "c:/src:lib" the scan resumes at offset 2 and stops at the second ':', giving "c:/src"; in
  // "a:b" no slash follows the ':', so the element is "a".
  char first = char(text[j] | 0x20);
  if (j + 2 < text.size() && first >= 'a' && first <= 'z' && text[j + 1] == ':' &&
      (text[j + 2] == '/' || text[j + 2] == '\\'))
    j += 2;
  while (j < text.size() && !is_separator(text[j])) ++j;
  return j;
}

// The existing directories of a list separated by ';', ':' or blanks, as the
// cache's own names; "." and missing directories are left out.
void collect_directories(std::string_view text, search_path& path) {
  std::size_t i = 0;
  while (i < text.size() && is_separator(text[i])) ++i;
  std::string element;
  while (i < text.size()) {
    std::size_t j = element_end(text, i);
    element.assign(text.substr(i, j - i));
    // The size test keeps the root "/" whole; "src/" becomes "src".
    if (element.size() > 1 && element.back() == '/') element.pop_back();
    if (element != "." && dir_contains(element, "")) {
      path.directories.push_back(directory_name_of(element));
      if (element.size() > path.longest_directory) path.longest_directory = element.size();
    }
    i = j;
    while (i < text.size() && is_separator(text[i])) ++i;
  }
}

// Without a pattern every list in the chain goes; the general list is not touched. `kept` trails
// as the last surviving node, and while it is null a removal moves the head instead.
void forget_paths(const std::string* pattern, std::size_t percent) {
  search_path* kept = nullptr;
  for (search_path* p = search_paths.search_path_list; p;) {
    search_path* next = p->next;
    if (!pattern || (p->pattern == *pattern && p->pattern_percent == percent)) {
      if (kept)
        kept->next = next;
      else
        search_paths.search_path_list = next;
      delete p;
    } else {
      kept = p;
    }
    p = next;
  }
}

}  // namespace

void define_search_path(std::optional<std::string_view> pattern,
                        std::optional<std::string_view> directories) {
  std::string copy;
  std::size_t percent = std::string::npos;
  if (pattern) {
    copy.assign(*pattern);
    // This may strip quoting backslashes from `copy`, so both stored patterns and those to be
    // forgotten are compared in the stripped form.
    percent = find_unquoted_percent(copy);
  }
  if (!directories) {
    forget_paths(pattern ? &copy : nullptr, percent);
    return;
  }
  if (!pattern) return;  // a list needs a pattern

  search_path* path = new search_path;
  collect_directories(*directories, *path);
  // Thus every path in the chain has at least one directory, which `print_directory_list` needs to
  // end its line.
  if (path->directories.empty()) {
    delete path;
    return;
  }
  path->pattern = std::move(copy);
  path->pattern_percent = percent;
  path->pattern_length = path->pattern.size();
  path->next = search_paths.search_path_list;
  search_paths.search_path_list = path;
}

void build_search_paths() {
  search_path* reversed = nullptr;
  for (search_path* p = search_paths.search_path_list; p;) {
    search_path* next = p->next;
    p->next = reversed;
    reversed = p;
    p = next;
  }
  search_paths.search_path_list = reversed;

  int warn = switches.warn_undefined_variables;
  // An unset `VPATH` is normal, so its expansion must not warn; the user's setting is put back
  // right after.
  switches.warn_undefined_variables = 0;
  std::string general = expand_text("$(strip $(VPATH))");
  switches.warn_undefined_variables = warn;
  if (general.empty()) return;

  search_path* saved = search_paths.search_path_list;
  // `define_search_path` can only push onto the chain, so the chain is emptied for a moment and
  // its new head taken as the general list. If none of the directories exist, that head stays null
  // and there is no general list.
  search_paths.search_path_list = nullptr;
  define_search_path("%", general);
  search_paths.general_search_path = search_paths.search_path_list;
  search_paths.search_path_list = saved;
}

bool find_in_search_paths(std::string& name, file_time* time) {
  if ((!name.empty() && name[0] == '/') ||
      (!search_paths.search_path_list && !search_paths.general_search_path))
    return false;
  // A pattern that matches but yields no file does not end the search; later patterns still get
  // their turn.
  for (const search_path* p = search_paths.search_path_list; p; p = p->next)
    if (matches_pattern(p->pattern, p->pattern_percent, name) && search_one_path(p, name, time))
      return true;
  return search_paths.general_search_path &&
         search_one_path(search_paths.general_search_path, name, time);
}

// The name's own directory part is kept below each search directory: "sub/a.c" with "src" gives
// "src/sub/a.c".
bool search_one_path(const search_path* path, std::string& name, file_time* time) {
  const file_node* own = find_file(name);
  bool is_target = own && own->described_as_target;

  std::size_t slash = name.rfind('/');
  std::string_view prefix, file = name;
  if (slash != std::string::npos) {
    prefix = std::string_view(name).substr(0, slash);
    file = std::string_view(name).substr(slash + 1);
  }
  std::string candidate;
  candidate.reserve(path->longest_directory + prefix.size() + file.size() + 3);
  for (const char* dir : path->directories) {
    candidate.assign(dir);
    if (!prefix.empty()) {
      if (candidate.empty() || candidate.back() != '/') candidate.push_back('/');  // "/" stays "/"
      candidate.append(prefix);
    }
    if (!candidate.empty() && candidate.back() != '/') candidate.push_back('/');
    candidate.append(file);

    const file_node* known = find_file(candidate);
    // Stays 0 when the file table vouches for the candidate, as the disk is not asked then.
    file_time found = 0;
    // The file table vouches for a candidate unless the name is a target and
    // the candidate is not; otherwise the disk must have it.
    if (!known || (is_target && !known->described_as_target)) {
      std::size_t last = candidate.rfind('/');
      // For a candidate such as "/a.c" the part before the slash is empty, so the root is named
      // outright.
      std::string_view dir_part =
          last == 0 ? std::string_view("/") : std::string_view(candidate).substr(0, last);
      if (!dir_contains(dir_part, std::string_view(candidate).substr(last + 1))) continue;
      file_status st = host().stat_path(candidate);  // the cache may be out of date
      if (!st.exists) continue;
      found = st.modified;
    }
    // `prefix` and `file` are views into `name`, so it may change only here, just before
    // returning.
    name = candidate;
    if (time) *time = found;
    return true;
  }
  return false;
}

namespace {

void print_directory_list(const search_path* p) {
  for (std::size_t i = 0; i < p->directories.size(); ++i)
    std::printf("%s%c", p->directories[i], i + 1 < p->directories.size() ? ';' : '\n');
}

}  // namespace

void print_search_paths() {
  std::fputs("\n# VPATH Search Paths\n\n", stdout);
  unsigned count = 0;
  for (const search_path* p = search_paths.search_path_list; p; p = p->next) {
    std::printf("vpath %s ", p->pattern.c_str());
    print_directory_list(p);
    ++count;
  }
  if (count == 0)
    std::fputs("# No `vpath' search paths.\n", stdout);
  else
    std::printf("\n# %u `vpath' search paths.\n", count);
  if (!search_paths.general_search_path) {
    std::fputs("\n# No general (`VPATH' variable) search path.\n", stdout);
  } else {
    std::fputs("\n# General (`VPATH' variable) search path:\n# ", stdout);
    print_directory_list(search_paths.general_search_path);
  }
}
