// Pattern rules for the search's tests, written as rule lines.
#pragma once

#include <string>

struct command_script;

// Defines the pattern rule "TARGETS: DEPS" (blank-separated; "::" makes it
// terminal, "|" makes the dependencies after it order-only, ".WAIT" marks
// the next one) with the commands `text` (none when null), which it gives
// back.
command_script* define_rule_line(const std::string& line, const char* text = "cmd");
