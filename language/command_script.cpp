/*
 * Keeps the list of command scripts, cuts a script's text into lines with prefix flags, and prints
 * it. Scripts from new_command_script stay in one list until reset_command_scripts frees them,
 * after which no pointer to them may be used. split_script fills lines and line_flags in step, so
 * one index serves both. dump_script reads the raw text instead, so it works before or after the
 * split.
 */
#include "language/command_script.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {
// Scripts are shared by files and rules alike, so neither frees them.
std::vector<command_script*> every_script;
}  // namespace

command_script* new_command_script() {
  every_script.push_back(new command_script);
  return every_script.back();
}

void reset_command_scripts() {
  for (command_script* s : every_script) {
    // The text must come from malloc or a relative of it, since it is released with free; a null
    // text is fine.
    std::free(const_cast<char*>(s->text));
    delete s;
  }
  every_script.clear();
}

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
    // Stops at escaped newlines too, so a continued command prints as several lines, each after
    // its own tab.
    const char* end = p;
    while (*end && *end != '\n') ++end;
    std::printf("\t%.*s\n", int(end - p), p);
    p = end;
  }
}

namespace {

// Whether the newline at `nl` is escaped: an odd run of backslashes before
// it, counted back no further than `line_start`.
bool newline_escaped(const char* line_start, const char* nl) {
  // Backslashes pair up: two before the newline leave it a real line end, while one or three
  // escape it.
  size_t run = 0;
  for (const char* p = nl; p > line_start && p[-1] == '\\'; --p) ++run;
  return run % 2 == 1;
}

unsigned char flags_of_line(const std::string& line) {
  unsigned char flags = 0;
  // Prefixes may repeat and mix with blanks in any order: "@ -rm x" gives 2 | 4 = 6, and the scan
  // stops at 'r'.
  size_t i = 0;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '+')
      flags |= line_recursive;
    else if (c == '@')
      flags |= line_silent;
    else if (c == '-')
      flags |= line_ignore_errors;
    else if (c != ' ' && c != '\t')
      break;
  }
  if (!(flags & line_recursive)) {
    std::string_view rest = std::string_view(line).substr(i);
    if (rest.find("$(MAKE)") != std::string_view::npos ||
        rest.find("${MAKE}") != std::string_view::npos)
      flags |= line_recursive;
  }
  return flags;
}

}  // namespace

void split_script(command_script* script) {
  if (!script || script->is_split) return;
  script->is_split = true;
  const char* p = script->text ? script->text : "";
  while (*p) {
    const char* nl = std::strchr(p, '\n');
    while (nl && newline_escaped(p, nl)) nl = std::strchr(nl + 1, '\n');
    const char* end = nl ? nl : p + std::strlen(p);
    script->lines.emplace_back(p, size_t(end - p));
    // A final newline adds no empty line, but one in the middle is kept: "a", newline, newline,
    // "b", newline gives "a", "" and "b".
    p = nl ? nl + 1 : end;
  }
  script->line_flags.reserve(script->lines.size());
  for (const std::string& line : script->lines) {
    unsigned char flags = flags_of_line(line);
    script->line_flags.push_back(flags);
    if (flags & line_recursive) script->any_recursive = true;
  }
}
