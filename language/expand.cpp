#include "language/expand.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <functional>

#include "base/fatal_signal.h"
#include "base/messages.h"
#include "base/switch_values.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "language/variables.h"
#include "language/functions.h"

expansion_buffer_state expansion_buffer;
const char* reading_file_name = nullptr;
const unsigned long* reading_line_number = nullptr;

namespace {

constexpr std::size_t first_buffer_size = 200;

// Every nested reference, function argument and recursive value is expanded
// by a nested `expand_into`, about 1.3 KB of stack per level (3 KB in a
// sanitizer build); past this depth the run stops with a message. The work
// runs on a stack of its own, at least 16 MB, so the limit holds with room
// to spare whatever `ulimit -s` says.
constexpr unsigned max_expansion_depth = 1000;
unsigned expansion_depth = 0;

struct depth_guard {
  depth_guard() {
    if (expansion_depth >= max_expansion_depth)
      report_fatal_at_reading("references and function calls nested too deeply");
    ++expansion_depth;
  }
  ~depth_guard() { --expansion_depth; }
};

// Length of the last result of expand_text, its NUL not counted.
std::size_t last_length = 0;

const char* find_in(const char* from, const char* to, char c) {
  if (from >= to) return nullptr;
  return static_cast<const char*>(std::memchr(from, c, std::size_t(to - from)));
}

// An expanded piece of text: a view of the original when it holds no '$',
// so the common arguments cost no copy.
struct expanded_piece {
  std::string owned;
  std::string_view view;
  void expand(const char* from, const char* to) {
    view = std::string_view(from, std::size_t(to - from));
    if (view.find('$') != std::string_view::npos) {
      owned = expand_to_new(view);
      view = owned;
    }
  }
};

bool lies_in_buffer(std::string_view text) {
  const std::string& b = expansion_buffer.text;
  std::less_equal<const char*> le;
  return !b.empty() && !text.empty() && le(b.data(), text.data()) &&
         le(text.data(), b.data() + b.size());
}

}  // namespace

unsigned long reading_line() { return reading_line_number ? *reading_line_number : 0; }

void report_fatal_at_reading(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string message = format_text_v(fmt, ap);
  va_end(ap);
  if (reading_file_name)
    report_fatal_at_line(reading_file_name, reading_line(), "%s", message.c_str());
  report_fatal("%s", message.c_str());
}

namespace {
// Nonzero while expand_quietly runs (it may nest).
unsigned quiet_expansions = 0;
}  // namespace

std::string expand_quietly(std::string_view text, file_node* file) {
  // Also undone when a fatal report unwinds the expansion (the fuzzing
  // harnesses go on after one).
  struct quiet {
    quiet() { ++quiet_expansions; }
    ~quiet() { --quiet_expansions; }
  } guard;
  return expand_to_new(text, file);
}

std::size_t reference_end(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  if (i >= text.size()) return text.size();
  const char open = text[i];
  if (open != '(' && open != '{') return i + 1;
  const char close = open == '(' ? ')' : '}';
  int depth = 0;
  for (++i; i < text.size(); ++i) {
    if (text[i] == open)
      ++depth;
    else if (text[i] == close && depth-- == 0)
      return i + 1;
  }
  return text.size();
}

std::string doubled_dollars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

void report_undefined(std::string_view name) {
  if (!switches.warn_undefined_variables || quiet_expansions) return;
  if (reading_file_name)
    report_at_line(reading_file_name, reading_line(), "warning: undefined variable `%.*s'",
                   int(name.size()), name.data());
  else
    report_error("warning: undefined variable `%.*s'", int(name.size()), name.data());
}

output_pos reset_output() {
  if (expansion_buffer.text.empty()) expansion_buffer.text.assign(first_buffer_size, '\0');
  return 0;
}

output_pos append_output(output_pos o, std::string_view text) {
  std::string& b = expansion_buffer.text;
  if (o + text.size() > b.size()) b.resize(std::max(b.size() * 2, o + text.size() + 100));
  if (!text.empty()) std::memcpy(b.data() + o, text.data(), text.size());
  return o + text.size();
}

std::string_view output_text(output_pos from, output_pos to) {
  return std::string_view(expansion_buffer.text).substr(from, to - from);
}

output_pos emit_variable(output_pos o, std::string_view name) {
  variable_record* v = find_variable(name);
  if (!v) {
    report_undefined(name);
    return o;
  }
  if (v->value.empty()) return o;
  if (!v->is_recursive) return append_output(o, v->value);
  // Straight into the output: no private copy per reference.
  if (v->being_expanded)
    report_fatal_at_reading("Recursive variable `%s' references itself (eventually)",
                            v->name.c_str());
  v->being_expanded = true;
  o = expand_into(o, v->value);
  v->being_expanded = false;
  return o;
}

std::string expand_variable_value(variable_record* record) {
  if (record->being_expanded)
    report_fatal_at_reading("Recursive variable `%s' references itself (eventually)",
                            record->name.c_str());
  record->being_expanded = true;
  std::string result = expand_to_new(record->value);
  record->being_expanded = false;
  return result;
}

namespace {

// $(name): the name runs to the first closing character, unexpanded.
bool ordinary_reference(output_pos& o, const char*& p, const char* end, const char* beg,
                        char close) {
  const char* e = find_in(beg, end, close);
  if (!e) report_fatal_at_reading("unterminated variable reference");
  o = emit_variable(o, std::string_view(beg, std::size_t(e - beg)));
  p = e;
  return true;
}

// $(name:from=to). Gives false when the expansion of the whole text stops
// (an unbalanced "from" or "to").
bool substitution_reference(output_pos& o, const char*& p, const char* end, const char* beg,
                            const char* colon, char open, char close) {
  // The name is looked up before the texts are scanned, so an unbalanced
  // text still warns about it; the no-'=' reading below warns on its own.
  std::string_view name(beg, std::size_t(colon - beg));
  variable_record* v = find_variable(name);
  int depth = 0;
  const char* s = colon + 1;
  const char* matching_close = nullptr;  // where the depth first went below zero
  for (; s < end; ++s) {
    if (*s == open) {
      ++depth;
    } else if (*s == close) {
      if (--depth < 0 && !matching_close) matching_close = s;
    } else if (*s == '=' && depth <= 0) {
      break;
    }
  }
  if (s == end) {
    if (depth > 0) {
      if (!v) report_undefined(name);
      return false;
    }
    // No '=' anywhere: not a substitution but a reference to the variable
    // named by the whole bracketed text, colon included.
    if (!matching_close) report_fatal_at_reading("unterminated variable reference");
    o = emit_variable(o, std::string_view(beg, std::size_t(matching_close - beg)));
    p = matching_close;
    return true;
  }
  const char* equals = s;
  depth = 0;
  for (s = equals + 1; s < end; ++s) {
    if (*s == open)
      ++depth;
    else if (*s == close && --depth < 0)
      break;
  }
  if (!v) report_undefined(name);
  if (s == end && depth > 0) return false;

  expanded_piece from, to;
  from.expand(colon + 1, equals);
  to.expand(equals + 1, s);
  if (v && !v->value.empty()) {
    std::string expanded;
    std::string_view value = v->value;
    if (v->is_recursive) {
      expanded = expand_variable_value(v);
      value = expanded;
    }
    std::string pattern(from.view);
    std::size_t percent = unquote_percent(pattern);
    if (percent != no_percent)
      o = replace_by_pattern(o, value, pattern, to.view, percent, locate_percent);
    else
      o = replace_substring(o, value, pattern, to.view, false, true);  // quoting removed
  }
  p = s;
  return true;
}

// Whether [from, to) holds an '=' outside nested brackets.
bool has_equals_at_top(const char* from, const char* to, char open, char close) {
  int depth = 0;
  for (const char* s = from; s < to; ++s) {
    if (*s == open)
      ++depth;
    else if (*s == close)
      --depth;
    else if (*s == '=' && depth == 0)
      return true;
  }
  return false;
}

// A reference opened by '(' or '{' at p. A nested name ($($(a)) or
// $($(a):x=y)) may replace the text being scanned by `owned`, so `end`
// follows it.
bool parenthesised_reference(output_pos& o, const char*& p, const char*& end, std::string& owned) {
  const char open = *p;
  const char close = open == '(' ? ')' : '}';
  if (try_function_call(o, p, end)) return true;
  const char* beg = p + 1;
  const char* colon = nullptr;
  const char* first_close = find_in(beg, end, close);
  const char* dollar = first_close ? find_in(beg, first_close, '$') : nullptr;
  if (dollar && !find_in(beg, dollar, ':')) {
    int depth = 0;
    const char* seen_colon = nullptr;
    const char* s = beg;
    for (; s < end; ++s) {
      if (*s == open) {
        ++depth;
      } else if (*s == close) {
        if (--depth < 0) break;
      } else if (*s == ':' && depth == 0 && !seen_colon) {
        seen_colon = s;
      }
    }
    if (s < end && !seen_colon) {
      o = emit_variable(o, expand_range(beg, s));
      p = s;
      return true;
    }
    if (s < end) {
      std::string name = expand_range(beg, seen_colon);
      if (name.find(close) == std::string::npos && has_equals_at_top(seen_colon, s, open, close)) {
        // The substitution ends at s, so the rewritten text is needed only up
        // to there; the scan goes on in the original text.
        std::string sub = name;
        sub.append(seen_colon, std::size_t(s + 1 - seen_colon));
        const char* sub_p = nullptr;
        const char* sub_end = sub.data() + sub.size();
        substitution_reference(o, sub_p, sub_end, sub.data(), sub.data() + name.size(), open,
                               close);
        p = s;
        return true;
      }
      std::string fresh = name;
      fresh.append(seen_colon, std::size_t(end - seen_colon));
      owned = std::move(fresh);
      beg = owned.data();
      colon = beg + name.size();
      end = beg + owned.size();
    } else {
      colon = seen_colon;
    }
  }
  // Only a colon before the first closing character can start a
  // substitution; searching further would make long texts quadratic.
  if (!colon) colon = find_in(beg, first_close ? first_close : end, ':');
  if (colon && !find_in(beg, colon, close))
    return substitution_reference(o, p, end, beg, colon, open, close);
  return ordinary_reference(o, p, end, beg, close);
}

}  // namespace

output_pos expand_into(output_pos o, std::string_view text) {
  depth_guard guard;
  // Every reference, function argument and recursive value passes here, so
  // an interrupt ends even an expansion that runs for minutes.
  check_fatal_signal();
  std::string owned;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* dollar = find_in(p, end, '$');
    if (!dollar) {
      o = append_output(o, std::string_view(p, std::size_t(end - p)));
      break;
    }
    o = append_output(o, std::string_view(p, std::size_t(dollar - p)));
    p = dollar + 1;
    if (p == end) break;  // a lone '$' at the end vanishes
    char c = *p;
    if (c == '$') {
      o = append_output(o, "$");
    } else if (c == '(' || c == '{') {
      if (!parenthesised_reference(o, p, end, owned)) break;
    } else if (c == ')' || c == ':') {
      // These read differently as "$(c)" than as a plain name; take that form.
      const char ref[4] = {'$', '(', c, ')'};
      o = expand_into(o, std::string_view(ref, 4));
    } else {
      o = emit_variable(o, std::string_view(p, 1));
    }
    if (p >= end) break;
    ++p;
  }
  return o;
}

char* expand_text(std::string_view text) {
  std::string copy;
  if (lies_in_buffer(text)) {
    copy.assign(text);
    text = copy;
  }
  output_pos o = expand_into(reset_output(), text);
  last_length = o;
  append_output(o, std::string_view("", 1));
  return expansion_buffer.text.data();
}

char* expand_for_file(std::string_view text, file_node* file) {
  if (!file) return expand_text(text);
  chain_scope scope(file->variable_chain);
  const char* saved_name = reading_file_name;
  const unsigned long* saved_line = reading_line_number;
  if (file->commands) {
    reading_file_name = file->commands->makefile_name;
    reading_line_number = &file->commands->line_number;
  }
  char* result = expand_text(text);
  reading_file_name = saved_name;
  reading_line_number = saved_line;
  return result;
}

std::string expand_to_new(std::string_view text, file_node* file) {
  std::string saved = std::move(expansion_buffer.text);
  std::size_t saved_length = last_length;
  expansion_buffer.text = std::string();
  expand_for_file(text, file);
  std::string result = std::move(expansion_buffer.text);
  result.resize(last_length);
  expansion_buffer.text = std::move(saved);
  last_length = saved_length;
  return result;
}

std::string expand_range(const char* start, const char* end) {
  return expand_to_new(std::string_view(start, std::size_t(end - start)));
}
