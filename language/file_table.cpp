#include "language/file_table.h"

#include <cstdio>

#include "driver/messages.h"
#include "language/name_hash.h"

file_table_state file_table;

std::string_view dep_link_name(const dep_link* d) {
  if (!d->dep_name.empty() || !d->dep_file) return d->dep_name;
  return d->dep_file->name;
}

void reset_file_table() {
  // Records are never freed during a run; a reset (tests) only forgets them.
  for (unsigned b = 0; b < file_bucket_count; ++b) file_table.buckets[b] = nullptr;
  file_table.index.clear();
  file_table.bucket_records = 0;
}

std::string_view strip_dot_slash(std::string_view name) {
  while (name.size() > 2 && name[0] == '.' && name[1] == '/') {
    name.remove_prefix(2);
    while (!name.empty() && name[0] == '/') name.remove_prefix(1);
  }
  return name.empty() ? std::string_view("./") : name;
}

file_node* find_file(std::string_view name) {
  if (name.empty()) internal_error("find_file: empty file name");
  name = strip_dot_slash(name);
  auto it = file_table.index.find(name);
  return it == file_table.index.end() ? nullptr : it->second;
}

file_node* add_file(std::string_view name) {
  if (name.empty()) internal_error("add_file: empty file name");
  auto it = file_table.index.find(name);
  file_node* existing = it == file_table.index.end() ? nullptr : it->second;
  if (existing && !existing->first_double_colon) return existing;

  file_node* f = new file_node;
  f->name.assign(name);
  if (existing) {
    f->first_double_colon = existing;
    file_node* last = existing;
    while (last->next_double_colon) last = last->next_double_colon;
    last->next_double_colon = f;
    return f;
  }
  unsigned b = name_bucket(f->name, file_bucket_count);
  f->bucket_next = file_table.buckets[b];
  file_table.buckets[b] = f;
  file_table.index.emplace(std::string_view(f->name), f);
  ++file_table.bucket_records;
  return f;
}

dep_link* copy_dep_chain(const dep_link* chain) {
  dep_link* head = nullptr;
  dep_link** tail = &head;
  for (; chain; chain = chain->next) {
    dep_link* d = new dep_link(*chain);
    d->next = nullptr;
    *tail = d;
    tail = &d->next;
  }
  return head;
}

// Filled in by the reading work; the driver calls these in their places.
void resolve_dependencies() {}
void delete_intermediates(bool) {}
void dump_files_data_base() { std::fputs("\n# Files\n\n# No files.\n", stdout); }
