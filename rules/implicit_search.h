// Implicit rule search: finds a pattern rule that can make a file that has
// no commands of its own.
#pragma once

struct file_node;

// Looks for a rule for `file`; when one is found, gives the file its
// commands, dependencies and stem and returns true. `depth` indents the
// --debug lines.
bool find_implicit_rule(file_node* file, unsigned depth);
