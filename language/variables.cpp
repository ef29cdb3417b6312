/*
 * Keeps variables in hashed sets linked from the innermost scope outwards, and turns assignment
 * and export lines into records there. A lookup walks the chain from current_set_chain through
 * `outer`, while a definition goes into the innermost set only, where the ranking of origins
 * decides whether it may replace an existing one. Definitions in the global set and changes of
 * export mode advance global_variables_generation. Scopes close in the reverse order of opening,
 * and a file needs make_file_chain before it can take variables of its own.
 */
#include "language/variables.h"
#include "base/run_identity.h"

#include <array>
#include <cstring>

#include "base/messages.h"
#include "base/switch_values.h"
#include "base/text_utils.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "language/shell_command.h"
#include "base/name_hash.h"

variable_set global_variable_set(global_bucket_count, true);
set_chain_link global_set_chain{nullptr, &global_variable_set};
set_chain_link* current_set_chain = &global_set_chain;
bool export_all_variables = false;

// The trailing `()` zeroes the bucket heads; each walk over a bucket relies on a null end.
variable_set::variable_set(unsigned count, bool indexed)
    : buckets(new variable_record*[count]()), bucket_count(count) {
  if (indexed) index = std::make_unique<std::unordered_map<std::string_view, variable_record*>>();
}

variable_set::~variable_set() {
  for (unsigned b = 0; b < bucket_count; ++b)
    for (variable_record* v = buckets[b]; v;) {
      variable_record* next = v->bucket_next;
      delete v;
      v = next;
    }
}

namespace {

// Puts a record at the head of its bucket (and into the index).
void link_record(variable_set* set, variable_record* v) {
  // The caller must know that the name is not in the set yet: a duplicate would be found first by
  // a bucket walk, while `emplace` would keep the old index entry. The index key is a view of the
  // record's own name, so that name must not change while the record is linked.
  unsigned b = name_bucket(v->name, set->bucket_count);
  v->bucket_next = set->buckets[b];
  set->buckets[b] = v;
  ++set->record_count;
  if (set->index) set->index->emplace(v->name, v);
}

void clear_set(variable_set* set) {
  if (set == &global_variable_set) ++global_variables_generation;
  for (unsigned b = 0; b < set->bucket_count; ++b) {
    for (variable_record* v = set->buckets[b]; v;) {
      variable_record* next = v->bucket_next;
      delete v;
      v = next;
    }
    // The bucket array itself stays, so the set can be filled again at once.
    set->buckets[b] = nullptr;
  }
  set->record_count = 0;
  if (set->index) set->index->clear();
}

// Frees the link, its set and the set's records, but not `outer`, which other chains may share.
void release_link(set_chain_link* link) {
  delete link->set;
  delete link;
}

}  // namespace

variable_record* find_variable_in_set(const variable_set* set, std::string_view name) {
  if (set->index) {
    auto it = set->index->find(name);
    return it == set->index->end() ? nullptr : it->second;
  }
  for (variable_record* v = set->buckets[name_bucket(name, set->bucket_count)]; v;
       v = v->bucket_next)
    if (v->name == name) return v;
  return nullptr;
}

// Looks in `set` alone, so a name defined further out is shadowed, not changed. An existing record
// keeps its export mode, and it is returned even when the new definition is refused; a non-null
// result does not mean that `value` was stored.
variable_record* set_variable_in(std::string_view name, std::string_view value,
                                 variable_origin origin, bool recursive, variable_set* set) {
  if (set == &global_variable_set) ++global_variables_generation;
  if (switches.environment_overrides && origin == origin_environment)
    origin = origin_environment_override;
  if (variable_record* v = find_variable_in_set(set, name)) {
    // The environment is entered before the switches are known, so the
    // promotion happens when a later definition reaches the record.
    if (switches.environment_overrides && v->origin == origin_environment)
      v->origin = origin_environment_override;
    // An equal or higher origin replaces the definition. Under environment overrides an
    // environment record has been raised above makefile rank, so a makefile's definition leaves it
    // alone, while one from the command line still wins.
    if (origin >= v->origin) {
      v->value.assign(value);
      v->origin = origin;
      v->is_recursive = recursive;
    }
    return v;
  }
  variable_record* v = new variable_record;
  v->name.assign(name);
  v->value.assign(value);
  v->origin = origin;
  v->is_recursive = recursive;
  link_record(set, v);
  return v;
}

variable_record* set_variable(std::string_view name, std::string_view value, variable_origin origin,
                              bool recursive) {
  return set_variable_in(name, value, origin, recursive, current_set_chain->set);
}

variable_record* set_file_variable(std::string_view name, std::string_view value,
                                   variable_origin origin, bool recursive, file_node* file) {
  if (!file->variable_chain) internal_error("set_file_variable on a file without a chain");
  return set_variable_in(name, value, origin, recursive, file->variable_chain->set);
}

variable_record* find_variable(std::string_view name) {
  for (set_chain_link* link = current_set_chain; link; link = link->outer)
    if (variable_record* v = find_variable_in_set(link->set, name)) return v;
  return nullptr;
}

// The new link points out to whatever chain is current, a file's chain as well as the global one.
void open_scope() {
  current_set_chain = new set_chain_link{current_set_chain, new variable_set(scope_bucket_count)};
}

// Records made in the scope die with it, so pointers to them must not be kept. The global link is
// static and must not reach release_link.
void close_scope() {
  set_chain_link* link = current_set_chain;
  if (link == &global_set_chain || !link->outer) internal_error("close_scope without a scope");
  current_set_chain = link->outer;
  release_link(link);
}

// An existing set is kept, but `outer` is set anew on each call, so a changed parent is picked up.
// The parent's chain is made first because its link is what this one points to; the parents must
// not form a cycle.
void make_file_chain(file_node* file) {
  if (!file->variable_chain)
    file->variable_chain = new set_chain_link{nullptr, new variable_set(file_set_bucket_count)};
  if (file->parent_file) {
    make_file_chain(file->parent_file);
    file->variable_chain->outer = file->parent_file->variable_chain;
  } else {
    file->variable_chain->outer = &global_set_chain;
  }
}

// Merges two file chains into `surviving` and leaves `absorbed` null. With no surviving chain the
// whole link changes hands; otherwise records are moved, not copied, and hashed again because the
// two sets may differ in bucket count.
void absorb_chain(set_chain_link*& surviving, set_chain_link*& absorbed) {
  if (!absorbed) return;
  if (!surviving) {
    surviving = absorbed;
    absorbed = nullptr;
    return;
  }
  variable_set* from = absorbed->set;
  variable_set* into = surviving->set;
  for (unsigned b = 0; b < from->bucket_count; ++b) {
    for (variable_record* v = from->buckets[b]; v;) {
      // Read before the record is deleted or link_record overwrites its bucket_next.
      variable_record* next = v->bucket_next;
      if (find_variable_in_set(into, v->name))
        delete v;  // the surviving record's definition wins
      else
        link_record(into, v);
      v = next;
    }
    // Without this the destructor run by release_link would delete records that now belong to
    // `into`.
    from->buckets[b] = nullptr;
  }
  from->record_count = 0;
  release_link(absorbed);
  absorbed = nullptr;
}

void release_file_chain(set_chain_link* link) {
  if (link) release_link(link);
}

void install_builtin_variables() {
  set_variable("MAKELEVEL", format_text("%u", run_identity::nesting_level), origin_environment, false);
  set_variable("MAKE_VERSION", run_identity::version_string, origin_default, false);
  set_variable("SHELL", "/bin/sh", origin_default, false);
  set_variable("MAKEFILES", "", origin_default, false)->export_mode = export_if_set;
  // The export mode above was written straight into the record, after set_variable had counted its
  // change.
  ++global_variables_generation;
  // For '@' this defines "@D" as "$(patsubst %/,%,$(dir $@))" and "@F" as "$(notdir $@)". Both are
  // recursive, so they follow the current value of the automatic variable at each use; the
  // patsubst drops the final '/' that dir leaves.
  static const char automatic_names[] = "@%*<?^";
  for (const char* c = automatic_names; *c; ++c)
    set_variable(std::string{*c, 'D'}, format_text("$(patsubst %%/,%%,$(dir $%c))", *c),
                 origin_automatic, true);
  for (const char* c = automatic_names; *c; ++c)
    set_variable(std::string{*c, 'F'}, format_text("$(notdir $%c)", *c), origin_automatic, true);
}

namespace {

enum assignment_kind {
  not_assignment,
  assign_recursive,    // =
  assign_simple,       // := and ::=
  assign_immediate,    // :::=  expanded now, '$' doubled, recursive
  assign_append,       // +=
  assign_conditional,  // ?=   only when not yet defined
  assign_shell,        // !=   the expanded value run as a command
};

// Finds the first operator outside references: gives its kind, where it
// starts and its length. A ':' that is no operator makes the line a rule.
assignment_kind scan_operator(std::string_view text, size_t& at, size_t& length) {
  // Every line that is no directive passes here: the plain bytes are
  // skipped by a table.
  static constexpr auto special = [] {
    std::array<bool, 256> table{};
    for (char c : std::string_view("$#=:+?!")) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (!special[static_cast<unsigned char>(c)]) {
      ++i;
      continue;
    }
    // Skips a whole reference, so the '=' in "$(a=b)" is not taken for an operator.
    if (c == '$') {
      i = reference_end(text, i);
      continue;
    }
    // An operator after a '#' is in a comment; in "a = b # c" the '=' has already been found.
    if (c == '#') return not_assignment;
    // Set even when the scan then gives not_assignment, so `at` has a meaning only with a real
    // kind.
    at = i;
    std::string_view rest = text.substr(i);
    if (c == '=') {
      length = 1;
      return assign_recursive;
    }
    if (c == ':') {
      for (std::string_view op : {":=", "::=", ":::="})
        if (rest.starts_with(op)) {
          length = op.size();
          return op.size() == 4 ? assign_immediate : assign_simple;
        }
      return not_assignment;
    }
    // These characters count only right before '='. In "a+b = c" the '+' is passed over and the
    // name is "a+b"; in "a += b" `at` is 2 and `length` 2.
    if (rest.size() > 1 && rest[1] == '=') {
      length = 2;
      if (c == '+') return assign_append;
      if (c == '?') return assign_conditional;
      if (c == '!') return assign_shell;
    }
    ++i;
  }
  return not_assignment;
}

// Text without a '$' expands to itself; this saves a copy per assignment.
std::string expand_if_needed(std::string_view text) {
  if (text.find('$') == std::string_view::npos) return std::string(text);
  return expand_to_new(text);
}

// Finds the old value anywhere in the chain but stores the result in the innermost set: with "a"
// defined outside, appending "b" in a scope gives "a b" there and leaves the outer record as it
// was. The new text stays unexpanded for a recursive variable and is expanded now for a simple
// one. An empty old value still gets the space.
variable_record* append_to(const std::string& name, std::string_view text,
                           variable_origin origin) {
  variable_record* old = find_variable(name);
  if (!old) return set_variable(name, text, origin, true);
  std::string value = old->value;
  value += ' ';
  if (old->is_recursive) {
    value.append(text);
    return set_variable(name, value, origin, true);
  }
  value += expand_if_needed(text);
  return set_variable(name, value, origin, false);
}

}  // namespace

// A null result tells the caller that the line is no assignment and may be something else. `file`
// may be null, and an error is then reported without a place.
variable_record* parse_assignment(const char* file, unsigned long line, std::string_view text,
                                  variable_origin origin) {
  size_t at = 0, length = 0;
  assignment_kind kind = scan_operator(text, at, length);
  if (kind == not_assignment) return nullptr;

  // The name is expanded too: with P set to "x", "$(P)_y = 1" defines "x_y".
  std::string name = expand_if_needed(trim_blanks(text.substr(0, at)));
  if (name.empty()) {
    if (file) report_fatal_at_line(file, line, "empty variable name");
    report_fatal("empty variable name");
  }
  // Only blanks after the operator are dropped; trailing ones belong to the value.
  std::string_view rest = text.substr(at + length);
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);

  switch (kind) {
    case assign_recursive:
      return set_variable(name, rest, origin, true);
    case assign_simple:
      return set_variable(name, expand_if_needed(rest), origin, false);
    case assign_immediate:
      // Doubling protects the finished text from the later expansion: a result "a$b" is stored as
      // "a$$b" and reads as "a$b" again.
      return set_variable(name, doubled_dollars(expand_if_needed(rest)), origin, true);
    case assign_conditional:
      // Any definition counts, an empty one and the environment's included.
      if (variable_record* v = find_variable(name)) return v;
      return set_variable(name, rest, origin, true);
    case assign_shell:
      // Stored as recursive without doubling, so a '$' in the command's output is expanded at use.
      return set_variable(name, shell_command_value(expand_if_needed(rest)), origin, true);
    case assign_append:
      return append_to(name, rest, origin);
    case not_assignment:
      break;
  }
  return nullptr;
}

// An unknown name is defined as empty, so that there is a record to hold the mode.
variable_record* set_export_mode(std::string_view name, export_mode_value mode) {
  variable_record* v = find_variable(name);
  if (!v) v = set_variable(name, "", origin_makefile, false);
  v->export_mode = mode;
  ++global_variables_generation;
  return v;
}

// The assignment form is tried before the word list; otherwise "A = b" would be taken as three
// names.
void export_directive(const char* file, unsigned long line, std::string_view rest) {
  if (trim_blanks(rest).empty()) {
    export_all_variables = true;
    return;
  }
  // Untrimmed: an exported assignment keeps its value's trailing blanks.
  if (variable_record* v = parse_assignment(file, line, rest, origin_makefile)) {
    // Applies to whichever record came back, also one whose old definition was kept.
    v->export_mode = export_always;
    ++global_variables_generation;
    return;
  }
  for (std::string_view word = next_word(rest); !word.empty(); word = next_word(rest))
    set_export_mode(word, export_always);
}

// The bare form clears only the global flag; modes set on single variables remain.
void unexport_directive(std::string_view rest) {
  rest = trim_blanks(rest);
  if (rest.empty()) {
    export_all_variables = false;
    return;
  }
  for (std::string_view word = next_word(rest); !word.empty(); word = next_word(rest))
    set_export_mode(word, export_never);
}

const origin_words& words_of_origin(unsigned origin) {
  // In the order of `variable_origin`.
  static const origin_words words[] = {
      {"default", "default"},
      {"environment", "environment"},
      {"file", "makefile"},
      {"environment override", "environment under -e"},
      {"command line", "command line"},
      {"override", "`override' directive"},
      {"automatic", "automatic"},
  };
  if (origin >= std::size(words)) internal_error("variable origin out of range");
  return words[origin];
}

// Scopes are closed first, while their links still lead to the global one. The built-in variables
// go as well, so install_builtin_variables has to run again before they can be used.
void reset_variables() {
  while (current_set_chain != &global_set_chain && current_set_chain->outer) close_scope();
  current_set_chain = &global_set_chain;
  clear_set(&global_variable_set);
  export_all_variables = false;
}
