// The environment of a child process, built from the variables its file can
// see. The entries follow the buckets of a temporary table with the smallest
// bucket count of the chain, each bucket's records in the reverse of the
// order they were met (head insertion), the innermost definition of each name
// winning.
//
// Every command of every target needs one, and nearly all of it is the
// global set's: that part is laid out once per change of the global set (and
// per bucket count), its values that cannot differ already written out. A
// child's environment then costs the expansion of the values that hold a
// reference and a merge with the exported records of the inner sets.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/memory.h"
#include "base/name_hash.h"
#include "base/platform/host.h"
#include "base/run_identity.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "language/variables.h"

unsigned long global_variables_generation = 0;

namespace {

bool is_identifier(const std::string& name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// MAKELEVEL and SHELL are added apart.
bool passed_by_name(const variable_record* v) {
  return v->name != "MAKELEVEL" && v->name != "SHELL" && exported_to_children(v);
}

bool from_environment(const variable_record* v) {
  return v->origin == origin_environment || v->origin == origin_environment_override;
}

// The value as the child sees it now.
std::string child_value(variable_record* v) {
  if (v->is_recursive && !from_environment(v)) return expand_variable_value(v);
  return v->value;
}

// Text without a '$' expands to itself, whichever chain it is expanded in.
bool value_is_fixed(const variable_record* v) {
  return !v->is_recursive || from_environment(v) || v->value.find('$') == std::string::npos;
}

// One exported record of the global set, in the order of the environment.
struct global_entry {
  variable_record* record;
  unsigned bucket;  // of the temporary table
  bool fixed;       // text_at and text_size give its "NAME=value" in `texts`
  size_t text_at = 0;
  size_t text_size = 0;
};

struct global_part {
  unsigned long generation;
  bool export_all;
  unsigned buckets;
  std::vector<global_entry> entries;
  std::string texts;  // the fixed entries' texts, each ended by a NUL
};

// Chains of files, of `foreach` scopes and the global chain alone have
// different smallest bucket counts: a few parts are kept. Shared, because a
// $(shell ...) met while a value expands builds an environment of its own
// and may replace a part in use.
std::shared_ptr<const global_part> global_parts[4];
unsigned next_part = 0;

std::shared_ptr<const global_part> global_part_for(unsigned buckets) {
  std::shared_ptr<const global_part>* slot = nullptr;
  for (auto& p : global_parts) {
    if (!p || p->buckets != buckets) continue;
    if (p->generation == global_variables_generation && p->export_all == export_all_variables)
      return p;
    slot = &p;
  }
  if (!slot) slot = &global_parts[next_part++ % std::size(global_parts)];

  auto part = std::make_shared<global_part>();
  part->generation = global_variables_generation;
  part->export_all = export_all_variables;
  part->buckets = buckets;
  std::vector<std::vector<variable_record*>> table(buckets);
  const variable_set& set = global_variable_set;
  for (unsigned b = 0; b < set.bucket_count; ++b)
    for (variable_record* v = set.buckets[b]; v; v = v->bucket_next)
      if (passed_by_name(v)) table[name_bucket(v->name, buckets)].push_back(v);
  for (unsigned k = 0; k < buckets; ++k)
    for (auto it = table[k].rbegin(); it != table[k].rend(); ++it) {
      global_entry e{*it, k, value_is_fixed(*it)};
      if (e.fixed) {
        e.text_at = part->texts.size();
        part->texts.append(e.record->name).append(1, '=').append(e.record->value);
        e.text_size = part->texts.size() - e.text_at;
        part->texts.push_back('\0');
      }
      part->entries.push_back(e);
    }
  *slot = part;
  return part;
}

// An exported record of a set inside the global one.
struct inner_entry {
  variable_record* record;
  unsigned bucket;
  unsigned order;  // met in this place of the walk
};

// The first exported record of each name, from the inner sets.
std::vector<inner_entry> inner_records(set_chain_link* chain, const set_chain_link* global,
                                       unsigned buckets) {
  std::vector<inner_entry> inner;
  std::unordered_set<std::string_view> taken;  // once there are more than a few
  auto is_taken = [&](std::string_view name) {
    if (inner.size() <= 16) {
      for (const inner_entry& e : inner)
        if (e.record->name == name) return true;
      return false;
    }
    if (taken.empty())
      for (const inner_entry& e : inner) taken.insert(e.record->name);
    return !taken.insert(name).second;
  };
  unsigned order = 0;
  for (set_chain_link* l = chain; l && l != global; l = l->outer)
    for (unsigned b = 0; b < l->set->bucket_count; ++b)
      for (variable_record* v = l->set->buckets[b]; v; v = v->bucket_next)
        if (passed_by_name(v) && !is_taken(v->name))
          inner.push_back({v, name_bucket(v->name, buckets), order++});
  // Bucket by bucket, the last met first.
  std::sort(inner.begin(), inner.end(), [](const inner_entry& a, const inner_entry& b) {
    return a.bucket != b.bucket ? a.bucket < b.bucket : a.order > b.order;
  });
  return inner;
}

// An entry's text: in the global part, or at `at` in the texts made now.
struct piece {
  const char* cached;
  size_t at;
  size_t size;
};

}  // namespace

bool exported_to_children(const variable_record* v) {
  switch (v->export_mode) {
    case export_never:
      return false;
    case export_if_set:
      return v->origin != origin_default;
    case export_always:
      return true;
    default:
      break;
  }
  if (v->origin == origin_default || v->origin == origin_automatic) return false;
  if (!export_all_variables && v->origin != origin_command_line &&
      v->origin != origin_environment && v->origin != origin_environment_override)
    return false;
  return is_identifier(v->name);
}

char** make_child_environment(file_node* file) {
  set_chain_link* chain = file && file->variable_chain ? file->variable_chain : current_set_chain;
  unsigned buckets = ~0u;
  const set_chain_link* last = nullptr;
  for (set_chain_link* l = chain; l; l = l->outer) {
    if (l->set->bucket_count < buckets) buckets = l->set->bucket_count;
    last = l;
  }
  const set_chain_link* global = last && last->set == &global_variable_set ? last : nullptr;

  std::vector<inner_entry> inner = inner_records(chain, global, buckets);
  std::shared_ptr<const global_part> part;
  std::vector<const variable_record*> hidden;  // global records an inner one hides
  if (global) {
    part = global_part_for(buckets);
    for (const inner_entry& e : inner)
      if (variable_record* g = find_variable_in_set(&global_variable_set, e.record->name))
        hidden.push_back(g);
    std::sort(hidden.begin(), hidden.end());
  }

  // Values are expanded in the file's chain, so a reference to its own
  // variables ($@ and the like) sees them. An expansion may define variables
  // ($(eval ...)): from then on each value is taken as it is now, as if
  // nothing had been laid out ahead.
  chain_scope scope(chain);
  const unsigned long generation = global_variables_generation;
  std::vector<piece> pieces;
  pieces.reserve(inner.size() + (part ? part->entries.size() : 0));
  std::string made;
  auto make = [&](variable_record* v) {
    std::string value = child_value(v);
    size_t at = made.size();
    made.append(v->name).append(1, '=').append(value);
    pieces.push_back({nullptr, at, made.size() - at});
  };
  size_t next_inner = 0;
  if (part)
    for (const global_entry& e : part->entries) {
      while (next_inner < inner.size() && inner[next_inner].bucket < e.bucket)
        make(inner[next_inner++].record);
      if (!hidden.empty() && std::binary_search(hidden.begin(), hidden.end(), e.record)) continue;
      if (e.fixed && global_variables_generation == generation)
        pieces.push_back({part->texts.data() + e.text_at, 0, e.text_size});
      else
        make(e.record);
    }
  while (next_inner < inner.size()) make(inner[next_inner++].record);

  // The make variable SHELL names the interpreter of the makefile's
  // commands; the environment's is the user's and goes on unchanged.
  const char* shell = platform::get_env("SHELL");
  char level[32] = "MAKELEVEL=";
  char* level_end = std::to_chars(level + 10, level + sizeof level - 1,
                                  run_identity::nesting_level + 1).ptr;
  int level_size = int(level_end - level);

  // One block: the pointers, then the texts.
  size_t count = pieces.size() + (shell ? 1 : 0) + 1;
  size_t bytes = size_t(level_size) + 1 + (shell ? std::strlen(shell) + 7 : 0);
  for (const piece& p : pieces) bytes += p.size + 1;
  char** env = static_cast<char**>(alloc_or_die((count + 1) * sizeof(char*) + bytes));
  char* out = reinterpret_cast<char*>(env + count + 1);
  size_t n = 0;
  auto put = [&](const char* text, size_t size) {
    env[n++] = out;
    std::memcpy(out, text, size);
    out[size] = '\0';
    out += size + 1;
  };
  for (const piece& p : pieces) put(p.cached ? p.cached : made.data() + p.at, p.size);
  if (shell) {
    size_t size = std::strlen(shell);
    env[n++] = out;
    std::memcpy(out, "SHELL=", 6);
    std::memcpy(out + 6, shell, size + 1);
    out += size + 7;
  }
  put(level, size_t(level_size));
  env[n] = nullptr;
  return env;
}

void free_child_environment(char** environment) { std::free(environment); }
