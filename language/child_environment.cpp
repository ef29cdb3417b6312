// The environment of a child process, built from the variables its file can
// see. A temporary table with the smallest bucket count of the chain gives
// the entries their order (head insertion, like every table), and a name
// index keeps the innermost definition of each name.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/run_identity.h"
#include "base/memory.h"
#include "base/messages.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "base/name_hash.h"
#include "base/platform/host.h"
#include "language/variables.h"

namespace {

bool is_identifier(const std::string& name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

bool is_exported(const variable_record* v) {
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

char* entry_text(std::string_view name, std::string_view value) {
  char* s = static_cast<char*>(alloc_or_die(name.size() + value.size() + 2));
  std::memcpy(s, name.data(), name.size());
  s[name.size()] = '=';
  std::memcpy(s + name.size() + 1, value.data(), value.size());
  s[name.size() + 1 + value.size()] = '\0';
  return s;
}

}  // namespace

char** make_child_environment(file_node* file) {
  set_chain_link* chain = file && file->variable_chain ? file->variable_chain : current_set_chain;
  unsigned buckets = ~0u;
  for (set_chain_link* l = chain; l; l = l->outer)
    if (l->set->bucket_count < buckets) buckets = l->set->bucket_count;

  // Each temporary bucket is a chain of records, newest first.
  std::vector<std::vector<variable_record*>> table(buckets);
  std::unordered_set<std::string_view> taken;
  size_t count = 0;
  for (set_chain_link* l = chain; l; l = l->outer)
    for (unsigned b = 0; b < l->set->bucket_count; ++b)
      for (variable_record* v = l->set->buckets[b]; v; v = v->bucket_next) {
        if (v->name == "MAKELEVEL" || v->name == "SHELL" || !is_exported(v)) continue;
        if (!taken.insert(v->name).second) continue;
        table[name_bucket(v->name, buckets)].push_back(v);
        ++count;
      }

  char** env = static_cast<char**>(alloc_or_die((count + 3) * sizeof(char*)));
  size_t n = 0;
  // Values are expanded in the chain they were taken from, so a reference to
  // the file's own variables ($@ and the like) sees them.
  chain_scope scope(chain);
  for (auto& bucket : table)
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
      variable_record* v = *it;
      bool from_environment =
          v->origin == origin_environment || v->origin == origin_environment_override;
      if (v->is_recursive && !from_environment)
        env[n++] = entry_text(v->name, expand_variable_value(v));
      else
        env[n++] = entry_text(v->name, v->value);
    }
  // The make variable SHELL names the interpreter of the makefile's
  // commands; the environment's is the user's and goes on unchanged.
  if (const char* shell = platform::get_env("SHELL"))
    env[n++] = entry_text("SHELL", shell);
  env[n++] = strdup_or_die(format_text("MAKELEVEL=%u", run_identity::nesting_level + 1).c_str());
  env[n] = nullptr;
  return env;
}

void free_child_environment(char** environment) {
  if (!environment) return;
  for (char** e = environment; *e; ++e) std::free(*e);
  std::free(environment);
}
