// Implicit rule search: gives a file that has no commands the commands of a
// pattern rule whose target matches its name and whose dependencies, with the
// stem put in place of '%', all exist or can be made. A dependency that
// neither exists nor is mentioned anywhere may itself be made by another
// pattern rule: the search then calls itself for that name, and on success
// the name becomes an intermediate file of the file table.
//
// The search reads the rule list and the file table, asks the directory cache
// and the search paths whether names exist, and remembers in the directory
// cache the names it found impossible to make, so later searches reject them
// at once. Under --debug it traces every decision on standard output,
// indented by the depth given. A search at level 0 may be answered by the
// memo of searches (rules/search_memo.h): a failed one without being made,
// one that chose a rule by trying that rule's candidate alone.
#pragma once

struct file_node;

// Looks for a rule for `file` and installs what it found: the dependencies
// (ahead of those the file had, in the rule's order), the stem (with the
// directory prefix of a name matched without it), the rule's commands, and
// the rule's other targets as `also_makes`. True when a rule was found.
// `depth` only indents the trace.
bool find_implicit_rule(file_node* file, unsigned depth);
