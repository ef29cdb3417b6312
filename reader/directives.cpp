#include "reader/directives.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "base/fatal_signal.h"
#include "base/messages.h"
#include "base/text_utils.h"
#include "reader/conditionals.h"
#include "language/expand.h"
#include "language/name_list.h"
#include "reader/reader.h"
#include "language/variables.h"
#include "rules/search_path.h"

bool makefile_reading::may_set_default_goal() const {
  return !(flags & makefile_no_default_goal);
}

void makefile_reading::finish_rule() { record_rule(rule, name, may_set_default_goal()); }

namespace {

// The text after a keyword and the blanks that follow it.
const char* after_keyword(const char* line, std::size_t keyword_length) {
  return skip_blanks(line + keyword_length);
}

// The name text of a define line: the rest without surrounding blanks.
std::string define_name(const char* rest) {
  std::string_view name = skip_blanks(rest);
  while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
  return std::string(name);
}

// A define line of either origin: skipped whole inside ignored lines.
void start_define(makefile_reading& m, const char* rest, unsigned origin) {
  if (m.ignoring) {
    m.in_ignored_define = true;
    return;
  }
  read_define_block(m, define_name(rest).c_str(), origin);
}

// Whether a define-block line (continuations joined) is its endef; warns
// about text after it. A comment may follow the keyword directly, as on
// the lines outside the block (and in a skipped block); other lines keep
// their '#' text.
bool is_endef(makefile_reading& m, const char* text) {
  const char* p = skip_blanks(text);
  if (std::strncmp(p, "endef", 5) != 0) return false;
  std::string line(p);
  strip_comment(line.data());
  if (!begins_with_keyword(line.c_str(), "endef")) return false;
  if (*skip_blanks(line.c_str() + 5))
    report_at_line(m.name, m.line_number, "Extraneous text after `endef' directive");
  return true;
}

}  // namespace

bool read_conditional_line(makefile_reading& m, const char* line) {
  if (m.in_ignored_define || !is_conditional_line(line)) return false;
  int result = handle_conditional(line, m.name, m.line_number);
  if (result < 0) report_fatal_at_line(m.name, m.line_number, "invalid syntax in conditional");
  m.ignoring = result == 1;
  return true;
}

bool read_endef_line(makefile_reading& m, const char* line) {
  // A skipped block ends where a read one would: after any blanks, tabs too.
  if (m.in_ignored_define) line = skip_blanks(line);
  if (!begins_with_keyword(line, "endef")) return false;
  if (!m.in_ignored_define) report_fatal_at_line(m.name, m.line_number, "extraneous `endef'");
  m.in_ignored_define = false;
  return true;
}

bool read_define_line(makefile_reading& m, const char* line) {
  if (!begins_with_keyword(line, "define")) return false;
  start_define(m, line + 6, origin_makefile);
  return true;
}

bool read_override_line(makefile_reading& m, const char* line) {
  if (!begins_with_keyword(line, "override")) return false;
  const char* rest = after_keyword(line, 8);
  if (begins_with_keyword(rest, "define")) {
    start_define(m, rest + 6, origin_override);
    return true;
  }
  if (m.ignoring) return true;
  if (!parse_assignment(m.name, m.line_number, rest, origin_override))
    report_at_line(m.name, m.line_number, "empty `override' directive");
  return true;
}

bool read_export_line(makefile_reading& m, const char* line) {
  if (begins_with_keyword(line, "export")) {
    export_directive(m.name, m.line_number, after_keyword(line, 6));
  } else if (begins_with_keyword(line, "unexport")) {
    unexport_directive(after_keyword(line, 8));
  } else {
    return false;
  }
  m.finish_rule();
  return true;
}

bool read_include_line(makefile_reading& m, const char* line) {
  // `sinclude` is another spelling of `-include`.
  std::size_t keyword = 0;
  if (begins_with_keyword(line, "include"))
    keyword = 7;
  else if (begins_with_keyword(line, "-include") || begins_with_keyword(line, "sinclude"))
    keyword = 8;
  else
    return false;
  bool optional = keyword == 8;
  std::string names = expand_to_new(after_keyword(line, keyword));
  if (!*skip_blanks(names.c_str())) {
    // Nothing is read, so the pending rule's command lines may go on.
    report_at_line(m.name, m.line_number, "no file name for `%sinclude'",
                   optional ? (line[0] == 's' ? "s" : "-") : "");
    return true;
  }
  char* p = names.data();
  name_node* files = glob_name_list(parse_name_list<name_node>(&p, '\0', true));

  conditional_state fresh;
  // The names are freed and the includer's conditionals come back also when
  // a fatal report unwinds the reading (the fuzzing harnesses go on).
  struct restore {
    name_node* files;
    conditional_state* set_aside;
    ~restore() {
      free_name_list(files);
      swap_conditional_state(set_aside);
    }
  } restoring{files, swap_conditional_state(&fresh)};
  m.finish_rule();
  unsigned flags = makefile_included | makefile_no_tilde | (optional ? makefile_optional : 0);
  for (name_node* f = files; f; f = f->next) {
    if (load_one_makefile(f->name.c_str(), flags) != 0 || optional) continue;
    int error = errno;
    // A missing makefile may still be made by a rule; one that is there but
    // cannot be read (no permission, no descriptor left) would leave the
    // data base incomplete.
    if (error != ENOENT && error != ENOTDIR)
      report_fatal_at_line(m.name, m.line_number, "%s: %s", f->name.c_str(), error_text(error));
    report_at_line(m.name, m.line_number, "%s: %s", f->name.c_str(), error_text(error));
  }
  reading_file_name = m.name;
  reading_line_number = &m.line_number;
  return true;
}

bool read_vpath_line(makefile_reading& m, const char* line) {
  if (!begins_with_keyword(line, "vpath")) return false;
  std::string text = expand_to_new(line + 5);
  std::string_view rest = text;
  std::string pattern(next_word(rest));
  std::size_t lead = rest.find_first_not_of(" \t");
  std::optional<std::string_view> directories;
  if (lead != std::string_view::npos) directories = rest.substr(lead);
  define_search_path(pattern.empty() ? std::nullopt : std::optional<std::string_view>(pattern),
                     directories);
  m.finish_rule();
  return true;
}

bool read_assignment_line(makefile_reading& m, const char* line) {
  if (!parse_assignment(m.name, m.line_number, line, origin_makefile)) return false;
  m.finish_rule();
  return true;
}

void read_define_block(makefile_reading& m, const char* name_text, unsigned origin) {
  std::string name = expand_to_new(name_text);
  std::string value;
  value.reserve(100);
  line_buffer block(200);
  for (;;) {
    m.line_number += m.lines_consumed;
    m.lines_consumed = read_logical_line(block, m.source, m.name, m.line_number);
    if (m.lines_consumed == 0)
      report_fatal_at_line(m.name, m.line_number, "missing `endef', unterminated `define'");
    check_fatal_signal();
    join_continuations(block.text());
    if (is_endef(m, block.text())) break;
    value.append(block.text());
    value.push_back('\n');
  }
  if (!value.empty()) value.pop_back();
  set_variable(name, value, variable_origin(origin), true);
}
