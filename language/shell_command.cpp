/*
 * A command passes through the one installed runner pointer and its text then through
 * output_as_value, so "a\nb\n\n" becomes "a b"; without a runner nothing is run.
 */
#include "language/shell_command.h"

namespace {

shell_command_runner installed_runner = nullptr;

}  // namespace

void set_shell_command_runner(shell_command_runner runner) { installed_runner = runner; }

std::string shell_command_value(std::string_view command) {
  return installed_runner ? output_as_value(installed_runner(command)) : std::string();
}

std::string output_as_value(std::string output) {
  while (!output.empty() && output.back() == '\n') output.pop_back();
  for (char& c : output)
    if (c == '\n') c = ' ';
  return output;
}
