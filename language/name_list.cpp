#include "language/name_list.h"


#include <algorithm>
#include <climits>
#include <cstring>

#include "base/memory.h"
#include "base/text_utils.h"
#include "language/file_table.h"
#include "base/quoting.h"
#include "language/tilde.h"
#include "base/dir_cache.h"

namespace {

std::string_view name_of(const name_node* n) { return n->name; }
std::string_view name_of(const dep_link* d) { return d->dep_name; }
void set_name(name_node* n, std::string_view name) { n->name.assign(name); }
void set_name(dep_link* d, std::string_view name) { d->dep_name = name; }

// Names glob could change: without these characters no-check mode gives the
// name back as it is, so the call is skipped (most names of a makefile).
bool may_need_glob(const std::string& name) {
  return name.find_first_of("*?[\\") != std::string::npos;
}

// glob works through a pattern one directory level at a time, each level
// holding a copy of the levels before it, so a pattern of very many levels
// costs memory with the square of its length (100,000 levels: 9 GB and a
// crash). Its matches keep every '/' of the pattern, and no path longer than
// PATH_MAX names a file: a pattern with more '/' than half of that matches
// nothing and is kept as written.
bool too_deep_to_match(const std::string& name) {
  return std::size_t(std::count(name.begin(), name.end(), '/')) > PATH_MAX / 2;
}

}  // namespace

template <typename Node>
Node* parse_name_list(char** position, char stop, bool strip) {
  Node* head = nullptr;
  char* p = *position;
  for (;;) {
    while (is_blank(*p)) ++p;
    if (*p == '\0' || (stop != '\0' && *p == stop)) break;
    char* end = find_unquoted(p, stop, true);
    if (!end) end = p + std::strlen(p);
    std::string_view name(p, std::size_t(end - p));
    if (strip) name = strip_dot_slash(name);
    Node* n = new Node;
    set_name(n, name);
    n->next = head;
    head = n;
    p = end;
  }
  *position = p;
  return head;
}

template <typename Node>
Node* glob_name_list(Node* chain) {
  // The chain is in reverse order of writing; each name's matches are put in
  // front as one group, which restores the written order.
  Node* result = nullptr;
  while (chain) {
    Node* n = chain;
    chain = n->next;
    std::string name(name_of(n));
    std::string expanded;
    if (!name.empty() && name[0] == '~' && expand_tilde(name, expanded)) {
      name = expanded;
      set_name(n, name);
    }

    if (!may_need_glob(name) || too_deep_to_match(name)) {
      n->next = result;
      result = n;
      continue;
    }
    std::vector<std::string> matches;
    platform::wildcard_result status = expand_wildcard_through_cache(name, matches);
    if (status == platform::wildcard_result::out_of_memory) memory_exhausted();
    if (status != platform::wildcard_result::expanded) {
      n->next = result;
      result = n;
      continue;
    }
    for (std::size_t i = matches.size(); i-- > 0;) {
      Node* m = new Node;
      set_name(m, matches[i]);
      m->next = result;
      result = m;
    }
    delete n;
  }
  return result;
}

template <typename Node>
void free_name_list(Node* chain) {
  while (chain) {
    Node* next = chain->next;
    delete chain;
    chain = next;
  }
}

template name_node* parse_name_list<name_node>(char**, char, bool);
template dep_link* parse_name_list<dep_link>(char**, char, bool);
template name_node* glob_name_list<name_node>(name_node*);
template dep_link* glob_name_list<dep_link>(dep_link*);
template void free_name_list<name_node>(name_node*);
template void free_name_list<dep_link>(dep_link*);

std::string glob_words(std::string_view pattern_text) {
  std::string text(pattern_text);
  char* position = text.data();
  name_node* names = glob_name_list(parse_name_list<name_node>(&position, '\0', false));
  std::string out;
  for (name_node* n = names; n; n = n->next)
    if (file_exists(n->name)) {
      out.append(n->name);
      out.push_back(' ');
    }
  free_name_list(names);
  if (!out.empty()) out.pop_back();
  return out;
}
