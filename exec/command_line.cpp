#include "exec/command_line.h"

#include <cstring>

#include "base/switch_values.h"
#include "language/expand.h"

bool ran_through_interpreter = false;

// Interim form until the interpreter kinds land: every non-empty command goes
// to SHELL with "-c".
std::vector<std::string> split_command_line(const char* text, const char** end,
                                            const char* shell, const char* ifs) {
  (void)ifs;
  ran_through_interpreter = false;
  if (end) *end = nullptr;
  while (*text == ' ' || *text == '\t') ++text;
  if (!*text) return {};
  ran_through_interpreter = true;
  return {shell && *shell ? shell : "/bin/sh", "-c", text};
}

std::vector<std::string> build_command_argv(const char* text, const char** end, file_node* file) {
  int warn = switches.warn_undefined_variables;
  switches.warn_undefined_variables = 0;
  std::string shell = expand_to_new("$(SHELL)", file);
  std::string ifs = expand_to_new("$(IFS)", file);
  switches.warn_undefined_variables = warn;
  return split_command_line(text, end, shell.c_str(), ifs.empty() ? nullptr : ifs.c_str());
}
