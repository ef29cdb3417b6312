// Rule lines and the command lines that follow them: the parse of
// "targets : [pattern :] dependencies [; commands]" into the pending rule,
// and the collection of its tab-started command lines.
#pragma once

#include <string_view>

struct pending_rule;

// Appends a command line, exactly as read (tab, comment text and
// continuations included), and a line end to the pending rule's command
// text; the first one sets the line of the commands. A rule written without
// targets drops it.
void add_command_line(pending_rule& rule, std::string_view line_as_read, unsigned long line_number);

// Parses the rule line `line` (the logical line as read, edited in place)
// into `rule`, which the caller has finished and emptied. The line is
// expanded; inline commands after an unquoted ';' are taken before or after
// expansion, and not at all when the line holds an unquoted '#'. Fatal
// errors name the makefile and `line_number`.
void parse_rule_line(pending_rule& rule, char* line, const char* makefile_name,
                     unsigned long line_number);
