// Placeholder until the switch table and option scanner land: every argument
// is an operand.
#include "driver/switches.h"

switch_values switches;
string_list operand_list;

void parse_switches(int argc, char** argv, bool from_makeflags) {
  if (from_makeflags) return;
  operand_list.items.clear();
  for (int i = 0; i < argc; ++i) operand_list.items.push_back(argv[i] ? argv[i] : "");
}

void parse_env_switches(const char*) {}
std::string makeflags_text(bool, bool) { return std::string(); }
void publish_makeflags(bool, bool) {}
void reset_switches() { switches = switch_values(); }
