#include "reader/conditionals.h"

#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/text_utils.h"
#include "language/expand.h"
#include "language/variables.h"

namespace {

conditional_state top_level_state;
conditional_state* current_state = &top_level_state;

bool any_level_ignoring() { return current_state->skipping_levels != 0; }

// Sets whether the innermost level skips its lines, keeping the count.
void set_top_ignoring(bool ignoring) {
  // Needs an open level. The count moves only when the flag really changes, so setting the same
  // value twice does not upset it.
  conditional_state& s = *current_state;
  unsigned char& top = s.ignoring[s.depth - 1];
  if (top && !ignoring) --s.skipping_levels;
  if (!top && ignoring) ++s.skipping_levels;
  top = ignoring ? 1 : 0;
}

int result() { return any_level_ignoring() ? 1 : 0; }

void warn_extraneous(const char* rest, const char* keyword, const char* file, unsigned long line) {
  if (*skip_blanks(rest)) report_at_line(file, line, "Extraneous text after `%s' directive", keyword);
}

int close_level(const char* rest, const char* file, unsigned long line) {
  warn_extraneous(rest, "endif", file, line);
  conditional_state& s = *current_state;
  if (s.depth == 0) report_fatal_at_line(file, line, "extraneous `endif'");
  set_top_ignoring(false);
  --s.depth;
  s.ignoring.pop_back();
  s.else_seen.pop_back();
  s.taken.pop_back();
  return result();
}

// Opens a level; true when an outer level already skips lines (the level
// then counts as taken, so none of its branches is looked at).
bool open_level() {
  conditional_state& s = *current_state;
  bool outer_ignoring = any_level_ignoring();
  ++s.depth;
  s.ignoring.push_back(0);
  s.else_seen.push_back(0);
  s.taken.push_back(outer_ignoring ? 1 : 0);
  set_top_ignoring(outer_ignoring);
  return outer_ignoring;
}

int evaluate_condition(const char* line, const char* file, unsigned long line_number);

// `else`, alone or followed by a conditional that continues the chain. Text
// after it that is no conditional is warned about and ignored.
int flip_level(const char* rest, const char* file, unsigned long line) {
  const char* chained = skip_blanks(rest);
  bool is_chain = is_conditional_line(chained) && !begins_with_keyword(chained, "else") &&
                  !begins_with_keyword(chained, "endif");
  if (!is_chain) warn_extraneous(rest, "else", file, line);
  conditional_state& s = *current_state;
  if (s.depth == 0) report_fatal_at_line(file, line, "extraneous `else'");
  unsigned level = s.depth - 1;
  if (s.else_seen[level]) report_fatal_at_line(file, line, "only one `else' per conditional");
  if (!is_chain || s.taken[level]) {
    // A branch before was read: this one and the rest of the chain are
    // skipped, and their conditions are never expanded.
    set_top_ignoring(s.taken[level] != 0);
    if (!is_chain) s.else_seen[level] = 1;
    s.taken[level] = 1;
    return result();
  }
  int truth = evaluate_condition(chained, file, line);
  if (truth < 0) return -1;
  set_top_ignoring(truth == 0);
  s.taken[level] = truth == 1 ? 1 : 0;
  return result();
}

// ifdef / ifndef: one literal word; 0 or 1 for "defined", -1 for bad syntax.
int test_defined(const char* arg) {
  const char* end = token_end(arg);
  if (end == arg || *skip_blanks(end)) return -1;
  // The name is taken literally and the value is tested unexpanded: a variable with an empty value
  // counts as undefined, while one holding only a reference counts as defined.
  variable_record* v = find_variable(std::string_view(arg, std::size_t(end - arg)));
  return v && !v->value.empty() ? 1 : 0;
}

// The two texts of ifeq / ifneq; false for bad syntax. `after` is left after
// the closing character.
bool split_comparison(const char* arg, std::string& first, std::string& second,
                      const char** after) {
  if (*arg == '(') {
    const char* p = arg + 1;
    int depth = 0;
    // Commas inside parentheses do not split. In "($(subst a,b,c),x)" the depth is 1 at the first
    // two commas and 0 at the third, giving "$(subst a,b,c)" and "x". Blanks before the splitting
    // comma stay in the first text.
    for (; *p && !(*p == ',' && depth <= 0); ++p) {
      if (*p == '(') ++depth;
      if (*p == ')') --depth;
    }
    if (!*p) return false;
    first.assign(arg + 1, p);
    const char* s = skip_blanks(p + 1);
    depth = 0;
    for (p = s; *p && !(*p == ')' && depth == 0); ++p) {
      if (*p == '(') ++depth;
      if (*p == ')') --depth;
    }
    if (!*p) return false;
    second.assign(s, p);
    *after = p + 1;
    return true;
  }
  if (*arg != '"' && *arg != '\'') return false;
  const char* close = std::strchr(arg + 1, *arg);
  if (!close) return false;
  first.assign(arg + 1, close);
  const char* s = skip_blanks(close + 1);
  if (*s != '"' && *s != '\'') return false;
  const char* close2 = std::strchr(s + 1, *s);
  if (!close2) return false;
  second.assign(s + 1, close2);
  *after = close2 + 1;
  return true;
}

// ifeq / ifneq: 1 when the expanded texts are equal, 0 if not, -1 for bad
// syntax.
int test_equal(const char* arg, const char* keyword, const char* file, unsigned long line) {
  std::string first, second;
  const char* after = nullptr;
  if (!split_comparison(arg, first, second, &after)) return -1;
  warn_extraneous(after, keyword, file, line);
  // Expanded only after the split, so commas, quotes or parentheses that come from a value cannot
  // move the boundary.
  std::string a = expand_to_new(first);
  std::string b = expand_to_new(second);
  return a == b ? 1 : 0;
}

// One of ifdef, ifndef, ifeq, ifneq with its argument: 1 when its branch
// is read, 0 when it is skipped, -1 for bad syntax.
int evaluate_condition(const char* line, const char* file, unsigned long line_number) {
  bool negated = begins_with_keyword(line, "ifndef") || begins_with_keyword(line, "ifneq");
  bool defined_test = begins_with_keyword(line, "ifdef") || begins_with_keyword(line, "ifndef");
  const char* keyword = defined_test ? (negated ? "ifndef" : "ifdef") : (negated ? "ifneq" : "ifeq");
  std::size_t length = std::strlen(keyword);
  // The argument starts after the keyword and the blank after it; a keyword
  // that ends the line has none at all.
  if (line[length] == '\0') return -1;
  const char* arg = skip_blanks(line + length + 1);
  int truth = defined_test ? test_defined(arg) : test_equal(arg, keyword, file, line_number);
  if (truth < 0) return -1;
  return (truth == 1) != negated ? 1 : 0;
}

}  // namespace

// Null selects the top-level state. Passing the returned pointer back in restores the earlier one.
conditional_state* swap_conditional_state(conditional_state* fresh) {
  conditional_state* old = current_state;
  current_state = fresh ? fresh : &top_level_state;
  return old;
}

void reset_conditionals() {
  top_level_state = conditional_state();
  current_state = &top_level_state;
}

unsigned conditional_depth() { return current_state->depth; }

bool begins_with_keyword(const char* line, std::string_view word) {
  // Every line is tried against a dozen keywords; the first byte settles most.
  if (line[0] != word[0] || std::strncmp(line, word.data(), word.size()) != 0) return false;
  // Keeps a longer word from matching: "elsewhere" begins with "else", but a 'w' follows.
  char after = line[word.size()];
  return after == '\0' || is_blank(after);
}

bool is_conditional_line(const char* line) {
  if (line[0] != 'i' && line[0] != 'e') return false;
  for (const char* k : {"ifdef", "ifndef", "ifeq", "ifneq", "else", "endif"})
    if (begins_with_keyword(line, k)) return true;
  return false;
}

int handle_conditional(const char* line, const char* file, unsigned long line_number) {
  if (begins_with_keyword(line, "else")) return flip_level(line + 4, file, line_number);
  if (begins_with_keyword(line, "endif")) return close_level(line + 5, file, line_number);
  if (open_level()) return 1;
  int truth = evaluate_condition(line, file, line_number);
  if (truth < 0) return -1;
  set_top_ignoring(truth == 0);
  current_state->taken[current_state->depth - 1] = truth == 1 ? 1 : 0;
  return result();
}
