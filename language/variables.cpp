// Placeholder until the variables unit lands: a flat table without sets.
#include "language/variables.h"

#include <unordered_map>

namespace {
std::unordered_map<std::string, variable_record*> flat_table;
}

variable_record* set_variable(std::string_view name, std::string_view value,
                              variable_origin origin, bool recursive) {
  auto& slot = flat_table[std::string(name)];
  if (!slot) {
    slot = new variable_record;
    slot->name.assign(name);
  } else if (origin < slot->origin) {
    return slot;
  }
  slot->value.assign(value);
  slot->origin = origin;
  slot->is_recursive = recursive;
  return slot;
}

variable_record* find_variable(std::string_view name) {
  auto it = flat_table.find(std::string(name));
  return it == flat_table.end() ? nullptr : it->second;
}

void dump_all_variables() {}

variable_record* parse_assignment(const char*, unsigned long, std::string_view, variable_origin) {
  return nullptr;
}

void install_builtin_variables() {}
