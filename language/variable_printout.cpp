// The "# Variables" section of the data-base printout. Records are shown in
// bucket order, each under a comment naming its origin, in a form that reads
// back as the same definition.
#include <cstdio>

#include "base/fatal_signal.h"
#include "base/messages.h"
#include "base/text_utils.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "language/variables.h"

namespace {

bool only_blanks(const std::string& s) {
  for (char c : s)
    if (!is_blank(c)) return false;
  return true;
}

}  // namespace

void dump_variable(const variable_record* v, const char* prefix) {
  check_fatal_signal();
  std::printf("# %s\n", words_of_origin(v->origin).printout);
  std::fputs(prefix, stdout);
  if (v->is_recursive && v->value.find('\n') != std::string::npos) {
    std::printf("define %s\n%s\nendef\n", v->name.c_str(), v->value.c_str());
    return;
  }
  std::printf("%s %s= ", v->name.c_str(), v->is_recursive ? "" : ":");
  if (!v->value.empty() && only_blanks(v->value))
    std::printf("$(subst ,,%s)", v->value.c_str());
  else if (v->is_recursive)
    std::fputs(v->value.c_str(), stdout);
  else
    std::fputs(doubled_dollars(v->value).c_str(), stdout);  // reads back unchanged
  std::fputc('\n', stdout);
}

void dump_variable_set(const variable_set* set, const char* prefix) {
  unsigned count = 0;
  for (unsigned b = 0; b < set->bucket_count; ++b)
    for (const variable_record* v = set->buckets[b]; v; v = v->bucket_next) {
      dump_variable(v, prefix);
      ++count;
    }
  if (count == 0)
    std::fputs("# No variables.\n", stdout);
  else
    std::printf("# %u variables in %u hash buckets.\n", count, set->bucket_count);
}

void dump_all_variables() {
  std::puts("\n# Variables\n");
  dump_variable_set(&global_variable_set, "");
}

void dump_file_variables(const file_node* file) {
  if (file->variable_chain) dump_variable_set(file->variable_chain->set, "# ");
}
