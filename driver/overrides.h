// The MAKEOVERRIDES text: command-line assignments, each character that a
// command interpreter would take specially escaped with a backslash, one
// space after each assignment.
#pragma once

#include <string>
#include <string_view>

void append_override(std::string& buffer, std::string_view assignment);
