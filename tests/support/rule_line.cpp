/*
 * Turns a rule line into the target list, dependency chain and script that `define_pattern_rule`
 * takes. The line must hold a colon; without one, `compare` throws.
 */
#include "tests/support/rule_line.h"

#include <sstream>
#include <vector>

#include "language/command_script.h"
#include "language/file_table.h"
#include "rules/pattern_rules.h"

command_script* define_rule_line(const std::string& line, const char* text) {
  std::size_t colon = line.find(':');
  bool terminal = line.compare(colon, 2, "::") == 0;
  std::vector<std::string> targets;
  std::istringstream t(line.substr(0, colon));
  for (std::string w; t >> w;) targets.push_back(w);
  dep_link* deps = nullptr;
  dep_link** tail = &deps;
  std::istringstream d(line.substr(colon + (terminal ? 2 : 1)));
  bool order_only = false, wait = false;
  for (std::string w; d >> w;) {
    if (w == "|" || w == ".WAIT") {
      (w == "|" ? order_only : wait) = true;
      continue;
    }
    *tail = new dep_link;
    (*tail)->dep_name = w;
    (*tail)->order_only = order_only;
    (*tail)->wait_before = wait;
    wait = false;
    tail = &(*tail)->next;
  }
  command_script* s = nullptr;
  if (text) {
    s = new command_script;
    s->text = text;
  }
  define_pattern_rule(targets, nullptr, terminal, deps, s, true);
  return s;
}
