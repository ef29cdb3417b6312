// The interpreter's variable table.
#include "interpreter/environment.h"

#include "interpreter/builtins.h"
#include "interpreter/dos_paths.h"

namespace {

std::vector<dos_variable> table;

// The child environment, built again after each change.
bool child_current = false;
std::vector<std::string> child_strings;
// These point into the characters of `child_strings`, so the two are rebuilt together.
std::vector<char*> child_pointers;

std::string upper(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void load_variables(char* const* host_environment) {
  table.clear();
  child_current = false;
  for (char* const* e = host_environment; e && *e; ++e) {
    std::string_view entry = *e;
    std::size_t eq = entry.find('=');
    // Entries with no '=' or no name are skipped. The split is at the first '=', so "A=b=c" gives
    // A the value "b=c".
    if (eq == 0 || eq == std::string_view::npos) continue;
    table.push_back({std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1))});
  }
}

// The result points into the table, so it must not be kept across set_variable or load_variables.
const std::string* find_variable(std::string_view name) {
  const std::string* found = nullptr;
  for (const dos_variable& v : table) {
    if (v.name == name) return &v.value;
    if (!found && same_without_case(v.name, name)) found = &v.value;
  }
  return found;
}

const char* variable_text(const std::string& name) {
  const std::string* value = find_variable(name);
  return value ? value->c_str() : nullptr;
}

void set_variable(std::string_view name, std::string_view value) {
  // Removes every spelling, so an inherited "Path" and "PATH" leave a single "PATH". `name` and
  // `value` are still read after this, so they must not view the table's own strings.
  std::erase_if(table, [&](const dos_variable& v) { return same_without_case(v.name, name); });
  if (!value.empty()) table.push_back({upper(name), std::string(value)});
  child_current = false;
}

const std::vector<dos_variable>& all_variables() { return table; }

char* const* child_environment() {
  if (!child_current) {
    child_strings.clear();
    for (const dos_variable& v : table)
      child_strings.push_back(v.name + "=" +
                              (v.name == "PATH" ? host_path_list(v.value) : v.value));
    child_pointers.clear();
    // Pointers are taken only once all the strings are in place: a growing vector moves its
    // strings, and the characters of a short one move with it.
    for (std::string& s : child_strings) child_pointers.push_back(s.data());
    child_pointers.push_back(nullptr);
    child_current = true;
  }
  return child_pointers.data();
}

std::vector<std::string> path_directories(std::string_view value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t i = start;
    bool on_other_drive = false;
    // Stepping past the prefix keeps its ':' from ending the element. In "C:\TOOLS;D:\X:/bin" the
    // first element gives "/TOOLS", the second is left out and the third gives "/bin". Without the
    // '\' there is no prefix: "a:/x" is two elements, "a" and "/x".
    if (i + 2 < value.size() && is_letter(value[i]) && value[i + 1] == ':' &&
        value[i + 2] == '\\') {
      on_other_drive = upper(value.substr(i, 1))[0] != dos_drive_letter;
      i += 2;
    }
    std::size_t end = value.find_first_of(";:", i);
    std::string_view element =
        value.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (!on_other_drive) out.push_back(host_path(element));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::string host_path_list(std::string_view value) {
  std::string out;
  std::vector<std::string> directories = path_directories(value);
  // Empty elements survive the join: "/a;;/b" becomes "/a::/b".
  for (std::size_t i = 0; i < directories.size(); ++i) out += (i ? ":" : "") + directories[i];
  return out;
}
