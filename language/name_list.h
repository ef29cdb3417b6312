// Name lists: the names split out of a line of makefile text (targets,
// dependencies, include names, suffixes, $(wildcard) arguments), with
// backslash quoting, "./" stripping, `~` expansion and wildcard expansion.
//
// Protocol: `parse_name_list` gives the names in reverse order of writing;
// `glob_name_list` replaces each by its matches on disk and gives the chain
// back in written order. Both work on `name_node` chains or, for a
// dependency list, directly on `dep_link` chains (whose `dep_file` and
// `flags` stay zero), so a parsed dependency list needs no copying.
#pragma once

#include <string>

struct dep_link;

// One element of a parsed name list. Nodes and names are owned by whoever
// holds the chain.
struct name_node {
  name_node* next = nullptr;
  std::string name;
};

// Splits names off the NUL-terminated text at *position (which is edited in
// place: quoting backslashes are removed). A name ends at an unquoted blank
// or an unquoted `stop` character ('\0' for none). With `strip`, leading "./"
// (and the '/' after it) are dropped from names longer than two characters;
// a name left empty is "./". Leaves *position at the stop character or at the
// end; the chain comes out reversed.
template <typename Node>
Node* parse_name_list(char** position, char stop, bool strip);

// Replaces each name by its tilde expansion and then by the names `glob`
// finds for it in the directory cache (no-check mode: a name without matches
// stays as it is). The matches of one name come sorted byte-wise; the result
// is in the order the names were written. The input nodes are freed.
// Exhausted memory in glob is fatal.
template <typename Node>
Node* glob_name_list(Node* chain);

// Frees every node of a chain (and its name).
template <typename Node>
void free_name_list(Node* chain);

extern template name_node* parse_name_list<name_node>(char**, char, bool);
extern template dep_link* parse_name_list<dep_link>(char**, char, bool);
extern template name_node* glob_name_list<name_node>(name_node*);
extern template dep_link* glob_name_list<dep_link>(dep_link*);
extern template void free_name_list<name_node>(name_node*);
extern template void free_name_list<dep_link>(dep_link*);

// $(wildcard PATTERNS): the existing names matching the blank-separated
// patterns, each pattern's matches sorted byte-wise, separated by one space.
std::string glob_words(std::string_view pattern_text);
