#include "language/command_script.h"

#include <cctype>
#include <cstdio>

void dump_script(const command_script* script) {
  std::fputs("#  commands to execute", stdout);
  if (!script->makefile_name)
    std::fputs(" (built-in):\n", stdout);
  else
    std::printf(" (from `%s', line %lu):\n", script->makefile_name, script->line_number);
  const char* p = script->text ? script->text : "";
  for (;;) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && *end != '\n') ++end;
    std::printf("\t%.*s\n", int(end - p), p);
    p = end;
  }
}
