#include "exec/prepared_commands.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "language/command_script.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "language/variables.h"

namespace {

// The stem of a file without one: its name less the first suffix of
// .SUFFIXES that is shorter than the name and ends it; empty when none does.
std::string suffix_stem(const file_node* f) {
  file_node* suffixes = file_table.suffixes_node ? file_table.suffixes_node : add_file(".SUFFIXES");
  std::string_view name = f->name;
  for (dep_link* d = suffixes->dependencies; d; d = d->next) {
    std::string_view suffix = dep_link_name(d);
    if (suffix.size() < name.size() && name.ends_with(suffix))
      return std::string(name.substr(0, name.size() - suffix.size()));
  }
  return std::string();
}

// The names of the dependencies (only the changed ones with `changed_only`),
// separated by single spaces.
std::string dependency_names(const file_node* f, bool changed_only) {
  std::string out;
  for (dep_link* d = f->dependencies; d; d = d->next) {
    if (d->order_only || (changed_only && !d->remade && !d->newer)) continue;
    if (!out.empty()) out += ' ';
    out += dep_link_name(d);
  }
  return out;
}

void define_automatic(const char* name, std::string_view value, file_node* f) {
  set_file_variable(name, value, origin_automatic, false, f);
}

// Joins, in place, the backslash-newlines inside $(...) and ${...}
// references of a command line, so that a reference written over several
// lines expands as one. Those outside references stay for the shell.
void join_reference_continuations(std::string& line) {
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c != '$' || i + 1 >= line.size() || (line[i + 1] != '(' && line[i + 1] != '{')) {
      out += c;
      ++i;
      continue;
    }
    char open = line[i + 1], close = open == '(' ? ')' : '}';
    out += c;
    out += open;
    i += 2;
    unsigned level = 1;
    size_t backslashes = 0;  // run of backslashes just copied
    while (i < line.size() && level > 0) {
      char d = line[i];
      if (d == '\n' && backslashes > 0) {
        if (backslashes % 2 == 1) {
          out.pop_back();  // the escaping backslash
          while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
          ++i;
          while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
          out += ' ';
          backslashes = 0;
          continue;
        }
      }
      if (d == open) ++level;
      if (d == close) --level;
      backslashes = d == '\\' ? backslashes + 1 : 0;
      out += d;
      ++i;
    }
  }
  line.swap(out);
}

}  // namespace

bool holds_a_command(const char* text) {
  for (const char* p = text ? text : ""; *p; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p)) && *p != '-' && *p != '@') return true;
  return false;
}

std::vector<std::string> expand_command_lines(file_node* f) {
  std::vector<std::string> lines;
  lines.reserve(f->commands->lines.size());
  for (std::string line : f->commands->lines) {
    join_reference_continuations(line);
    lines.emplace_back(expand_for_file(line, f));
  }
  return lines;
}

void set_automatic_variables(file_node* f) {
  if (!f->pattern_stem) f->pattern_stem = keep_stem(suffix_stem(f));
  std::string first;
  const dep_link* first_normal = f->dependencies;
  while (first_normal && first_normal->order_only) first_normal = first_normal->next;
  file_node* dot_default = file_table.dot_default_file;
  if (dot_default && f->commands && f->commands == dot_default->commands)
    first = f->name;
  else if (first_normal)
    first = dep_link_name(first_normal);
  define_automatic("<", first, f);
  define_automatic("*", f->pattern_stem, f);
  define_automatic("@", f->name, f);
  define_automatic("%", "", f);
  define_automatic("+", dependency_names(f, false), f);  // repeats kept
  remove_duplicate_dependencies(f);
  define_automatic("^", dependency_names(f, false), f);
  define_automatic("?", dependency_names(f, true), f);
}

// A set of the names seen rather than a scan of the rest for each element:
// a target with 100,000 dependencies is common enough.
// A name both normal and order-only is a normal dependency, wherever the
// order-only one stood.
void remove_duplicate_dependencies(file_node* f) {
  std::unordered_map<std::string_view, dep_link*> seen;
  dep_link** link = &f->dependencies;
  while (dep_link* d = *link) {
    auto [kept, fresh] = seen.emplace(dep_link_name(d), d);
    if (!fresh) {
      if (!d->order_only) kept->second->order_only = false;
      *link = d->next;
      delete d;
      continue;
    }
    link = &d->next;
  }
}
