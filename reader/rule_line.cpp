#include "reader/rule_line.h"

#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/text_utils.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "reader/logical_lines.h"
#include "language/name_list.h"
#include "base/quoting.h"
#include "reader/record_rule.h"

namespace {

// Whether the character at `c` follows an odd number of backslashes.
bool is_quoted(const char* text, const char* c) {
  std::size_t n = 0;
  while (c - n > text && c[-1 - std::ptrdiff_t(n)] == '\\') ++n;
  return n % 2 == 1;
}

// The first character `c` at or after `text` not quoted by a backslash; the
// text is left as it is.
char* find_unquoted_char(char* text, char c) {
  for (char* p = std::strchr(text, c); p; p = std::strchr(p + 1, c))
    if (!is_quoted(text, p)) return p;
  return nullptr;
}

// The first unquoted ';' outside $(...) and ${...} references: one in a
// function's argument is no command start.
char* semicolon_outside_references(char* text) {
  std::string_view whole;  // measured at the first reference only
  for (char* p = std::strpbrk(text, ";$"); p; p = std::strpbrk(p, ";$")) {
    if (*p == '$') {
      if (whole.empty()) whole = text;
      p = text + reference_end(whole, std::size_t(p - text));
      continue;
    }
    if (!is_quoted(text, p)) return p;
    ++p;
  }
  return nullptr;
}

// `find_rule_semicolon` without removing backslashes: the line is searched
// once before and once after expansion, and removing the quoting in both
// searches would unquote a "\#" or "\;" twice, so the quoting is removed
// only afterwards, once. Before expansion references are skipped; after it,
// what looks like one is text.
char* rule_semicolon(char* text, bool expanded) {
  if (find_unquoted_char(text, '#')) return nullptr;
  return expanded ? find_unquoted_char(text, ';') : semicolon_outside_references(text);
}

// The inline commands after the ';'. A '#' in them is necessarily quoted
// (an unquoted one anywhere means no inline commands); its quoting goes, as
// for the rest of the line, so "\#" is how a '#' is written there.
std::string inline_commands_at(const char* text) {
  std::string commands(text);
  find_unquoted(commands, 0, '#', false);
  return commands;
}

// Removes the backslashes that quote a `c` (of n before it, n/2 stay).
void unquote_all(char* text, char c) {
  for (char* p = text; (p = find_unquoted(p, c, false)) != nullptr;) ++p;
}

// The static target pattern between the colons, at *p; leaves *p after the
// second colon.
void parse_target_pattern(pending_rule& rule, char** p, const char* file, unsigned long line) {
  name_node* patterns = parse_name_list<name_node>(p, ':', true);
  if (!patterns) report_fatal_at_line(file, line, "missing target pattern");
  if (patterns->next) {
    free_name_list(patterns);
    report_fatal_at_line(file, line, "multiple target patterns");
  }
  rule.target_pattern = std::move(patterns->name);
  free_name_list(patterns);
  std::size_t percent = find_unquoted_percent(rule.target_pattern);
  if (percent == std::string::npos)
    report_fatal_at_line(file, line, "target pattern contains no `%%'");
  rule.has_target_pattern = true;
  rule.pattern_percent = percent;
  if (**p == ':') ++*p;
}

// The `.WAIT` markers leave the list; the link after each one waits.
dep_link* take_wait_markers(dep_link* deps) {
  bool wait = false;
  for (dep_link** link = &deps; dep_link* d = *link;) {
    if (std::string_view(d->dep_name) != std::string_view(".WAIT")) {
      d->wait_before = wait;
      wait = false;
      link = &d->next;
      continue;
    }
    wait = true;
    *link = d->next;
    delete d;
  }
  return deps;
}

// The dependency text at p: the names before an unquoted '|' are normal
// dependencies, those after it order-only. `has_bar`: the line holds a '|'.
dep_link* parse_dependencies(char* p, bool has_bar, const char* file, unsigned long line) {
  char* order_only = has_bar ? find_unquoted_char(p, '|') : nullptr;
  if (order_only) {
    if (find_unquoted_char(order_only + 1, '|'))
      report_fatal_at_line(file, line, "more than one `|' in a dependency list");
    *order_only++ = '\0';
    unquote_all(order_only, '|');
  }
  if (has_bar) unquote_all(p, '|');
  dep_link* deps = glob_name_list(parse_name_list<dep_link>(&p, '\0', true));
  if (order_only) {
    dep_link* after = glob_name_list(parse_name_list<dep_link>(&order_only, '\0', true));
    for (dep_link* d = after; d; d = d->next) d->order_only = true;
    dep_link** tail = &deps;
    while (*tail) tail = &(*tail)->next;
    *tail = after;
  }
  return take_wait_markers(deps);
}

// Targets, separator, static pattern and dependencies of the expanded text.
void parse_rule_text(pending_rule& rule, char* text, const char* file, unsigned long line) {
  char* p = text;
  // The usual line has no '|' at all.
  bool has_bar = std::strchr(text, '|') != nullptr;
  if (char* bar = has_bar ? find_unquoted_char(text, '|') : nullptr) {
    char* colon = find_unquoted_char(text, ':');
    if (colon && bar < colon) report_fatal_at_line(file, line, "`|' in a target list");
  }
  rule.targets = glob_name_list(parse_name_list<name_node>(&p, ':', true));
  if (*p != ':') report_fatal_at_line(file, line, "missing separator");
  ++p;
  if (*p == ':') {
    rule.double_colon = true;
    ++p;
  }
  if (find_unquoted_char(p, ':')) parse_target_pattern(rule, &p, file, line);
  rule.dependencies = parse_dependencies(p, has_bar, file, line);
}

}  // namespace

void add_command_line(pending_rule& rule, std::string_view line_as_read,
                      unsigned long line_number) {
  if (rule.no_targets) return;
  if (rule.commands.empty()) rule.commands_line = line_number;
  std::size_t needed = rule.commands.size() + line_as_read.size() + 1;
  if (needed > rule.commands.capacity())
    rule.commands.reserve(needed * 2 < 200 ? 200 : needed * 2);
  rule.commands.append(line_as_read);
  rule.commands.push_back('\n');
}

void parse_rule_line(pending_rule& rule, char* line, const char* makefile_name,
                     unsigned long line_number) {
  rule.rule_line = line_number;
  bool has_semicolon = false;
  std::string inline_commands;
  if (char* semi = rule_semicolon(line, false)) {
    has_semicolon = true;
    inline_commands = inline_commands_at(semi + 1);
    *semi = '\0';
  }
  join_continuations(line);
  std::string text = expand_text(line);
  if (!has_semicolon) {
    if (char* semi = rule_semicolon(text.data(), true)) {
      has_semicolon = true;
      inline_commands = inline_commands_at(semi + 1);
      text.resize(std::size_t(semi - text.data()));
    }
  }
  unquote_all(text.data(), ';');
  text.resize(strip_comment(text.data()));
  char* start = const_cast<char*>(skip_blanks(text.c_str()));
  if (!*start) {
    if (has_semicolon) report_fatal_at_line(makefile_name, line_number, "missing rule before commands");
    return;
  }
  rule.active = true;
  if (*start == ':') {
    rule.no_targets = true;
    return;
  }
  parse_rule_text(rule, start, makefile_name, line_number);
  if (has_semicolon) {
    rule.commands.assign(inline_commands);
    rule.commands.push_back('\n');
    rule.commands_line = line_number;
  }
}
