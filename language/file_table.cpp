/*
 * Keeps one record per target or file name and the links between records. A name is looked up
 * through a small filter of name endings and then a hash index; a new record comes from a block,
 * enters a bucket chain and the index, and keeps its address until the table is reset. Later
 * entries of a double-colon target hang off its first record and are found through it alone. Links
 * first carry a name as text; `resolve_dependencies` turns that into a record pointer, after which
 * special targets can mark their dependencies. Renaming may merge two records, so callers go on
 * with the record it returns. The rest deletes intermediate files and prints the table.
 */
#include "language/file_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

#include "base/fatal_signal.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/platform/host.h"
#include "base/switch_values.h"
#include "language/command_script.h"
#include "base/name_hash.h"
#include "language/variables.h"

file_table_state file_table;
// Goes up at each `reset_file_table`, the moment when record pointers taken earlier go stale.
std::uint64_t file_table_generation = 0;
// Called with a record just after it enters the index, whether new or renamed; null for no call.
void (*file_indexed)(file_node*) = nullptr;

// A link names its dependency by text until it is resolved, then by its record, so the text wins
// when both could answer. With neither, the result is empty.
std::string_view dep_link_name(const dep_link* d) {
  if (!d->dep_name.empty() || !d->dep_file) return d->dep_name.view();
  return d->dep_file->name;
}

namespace {
// Records are made in blocks that never move, so a pointer to one stays good while the table
// grows.
constexpr unsigned records_per_block = 512;

// Emptied by `reset_file_table`, so a pointer from `keep_stem` must not be used after a reset.
text_pool stems;

}  // namespace

const char* keep_stem(std::string_view stem) { return stems.keep(stem).data(); }

namespace {
// Names of links, kept for the run: links outlive the table's resets in
// the rules that hold them, and a name is short.
text_pool link_names;
}  // namespace

// An empty name is stored as null. Assigning again leaves the former text in the pool.
link_name& link_name::operator=(std::string_view text) {
  text_ = text.empty() ? nullptr : link_names.keep(text).data();
  return *this;
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer sees each link as an allocation of its own.
void* dep_link::operator new(std::size_t size) { return ::operator new(size); }
void dep_link::operator delete(void* link) noexcept { ::operator delete(link); }
#else
namespace {

// Written over the storage of a freed link, so the free list needs no memory of its own.
struct free_link {
  free_link* next;
};
constexpr unsigned links_per_block = 256;
free_link* free_links = nullptr;
char* link_block_next = nullptr;
unsigned link_block_left = 0;

}  // namespace

// The work thread alone makes and frees links.
void* dep_link::operator new(std::size_t) {
  // The link freed last is reused first; a block is cut further only when no freed link is left.
  if (free_links) return std::exchange(free_links, free_links->next);
  if (link_block_left == 0) {
    // Blocks start on a cache line: eight links of 40 bytes to five lines.
    link_block_next = static_cast<char*>(
        ::operator new(links_per_block * sizeof(dep_link), std::align_val_t(64)));
    link_block_left = links_per_block;
  }
  --link_block_left;
  // Gives the current slot and moves on by one link; the count above it keeps this inside the
  // block.
  return std::exchange(link_block_next, link_block_next + sizeof(dep_link));
}

void dep_link::operator delete(void* link) noexcept {
  if (!link) return;
  // The link's destructor has already run here, so its bytes may hold the list pointer.
  free_links = new (link) free_link{free_links};
}
#endif

void reset_file_table() {
  // A list may hang off more than one record: each link is freed once.
  std::unordered_set<dep_link*> links;
  // Whole blocks are walked, the unused tail of the last one included; records there must have
  // null chains from construction.
  for (file_node* block : file_table.blocks) {
    for (unsigned i = 0; i < records_per_block; ++i) {
      file_node& f = block[i];
      for (dep_link* chain : {f.dependencies, f.also_makes})
        for (dep_link* d = chain; d; d = d->next) links.insert(d);
      release_file_chain(f.variable_chain);
    }
    delete[] block;
  }
  // Freed only after the walk: freeing during it would leave another record's chain running
  // through freed links.
  for (dep_link* d : links) delete d;
  stems.free_all();
  file_table.blocks.clear();
  file_table.block = nullptr;
  file_table.block_used = 0;
  for (unsigned b = 0; b < file_bucket_count; ++b) file_table.buckets[b] = nullptr;
  file_table.index.clear();
  // Must go together with the index. A bit left set costs just a needless lookup, but a bit
  // cleared while its name is still indexed would hide the record.
  for (std::uint64_t& w : file_table.name_ends) w = 0;
  file_table.bucket_records = 0;
  file_table.default_goal = nullptr;
  file_table.dot_default_file = nullptr;
  file_table.suffixes_node = nullptr;
  ++file_table_generation;
}

// Repeats, and drops extra slashes too: "././/a" becomes ".//a", then "/a", then "a". A name of
// two characters is left alone, and one that is used up, such as ".//", gives "./".
std::string_view strip_dot_slash(std::string_view name) {
  while (name.size() > 2 && name[0] == '.' && name[1] == '/') {
    name.remove_prefix(2);
    while (!name.empty() && name[0] == '/') name.remove_prefix(1);
  }
  return name.empty() ? std::string_view("./") : name;
}

namespace {

// Fills blocks in order, so `block_used` describes the last block and the earlier ones are full;
// `directories_of_files` counts on that.
file_node* new_record() {
  if (!file_table.block || file_table.block_used == records_per_block) {
    file_table.block = new file_node[records_per_block];
    file_table.blocks.push_back(file_table.block);
    file_table.block_used = 0;
  }
  return &file_table.block[file_table.block_used++];
}

// The last three bytes of a name, folded to 16 bits: with two only, ".y"
// (a suffix record of every run) would let every "x.y" through.
unsigned name_end(std::string_view name) {
  auto byte = [&name](std::size_t from_end) {
    return std::uint32_t(static_cast<unsigned char>(name[name.size() - from_end]));
  };
  std::size_t n = name.size();
  // The top byte holds how many characters were taken, so a two-character name and a longer name's
  // ending start from different values.
  std::uint32_t end = n >= 3   ? 3u << 24 | byte(3) << 16 | byte(2) << 8 | byte(1)
                      : n == 2 ? 2u << 24 | byte(2) << 8 | byte(1)
                      : n == 1 ? 1u << 24 | byte(1)
                               : 0;
  // The multiplication mixes the bytes upward, and the top 16 bits of the 32-bit product are kept.
  return (end * 0x9e3779b1u) >> 16;
}

// The low six bits pick the bit, the rest the word of `name_ends`: 200 is bit 8 of word 3.
std::uint64_t name_end_bit(unsigned end) { return std::uint64_t(1) << (end & 63); }

// The filter bit has to be set for each indexed name, or `lookup` would answer null for it.
// Erasing a name leaves its bit, since other names may share it.
void index_record(file_node* f, std::size_t hash) {
  unsigned end = name_end(f->name);
  file_table.name_ends[end >> 6] |= name_end_bit(end);
  file_table.index.insert_hashed(f, hash);
  if (file_indexed) file_indexed(f);
}

void index_record(file_node* f) { index_record(f, name_index<file_node>::hash_of(f->name)); }

// False means the name is surely not indexed; true may be a chance match, and the index decides.
bool may_be_indexed(std::string_view name) {
  unsigned end = name_end(name);
  return file_table.name_ends[end >> 6] & name_end_bit(end);
}

// Takes the name exactly as given; dropping a leading "./" is left to `find_file`.
file_node* lookup(std::string_view name) {
  return may_be_indexed(name) ? file_table.index.find(name) : nullptr;
}

// `bucket` must be the one the record's current name hashes to, because `move_file_name` works it
// out again from the name to unlink.
void link_at_head(file_node* f, unsigned bucket) {
  f->bucket_prev = nullptr;
  f->bucket_next = file_table.buckets[bucket];
  if (f->bucket_next) f->bucket_next->bucket_prev = f;
  file_table.buckets[bucket] = f;
}

// A new record that is the first of its name: at the head of its bucket and
// in the index (`hash` is its name's).
void enter_in_bucket(file_node* f, std::size_t hash) {
  link_at_head(f, name_bucket(f->name, file_bucket_count));
  index_record(f, hash);
  ++file_table.bucket_records;
}

// `bucket` matters when the record is the head, which a null `bucket_prev` shows; a wrong one
// would then overwrite another chain's head.
void unlink_from_bucket(file_node* f, unsigned bucket) {
  if (f->bucket_prev)
    f->bucket_prev->bucket_next = f->bucket_next;
  else
    file_table.buckets[bucket] = f->bucket_next;
  if (f->bucket_next) f->bucket_next->bucket_prev = f->bucket_prev;
  f->bucket_next = f->bucket_prev = nullptr;
}

}  // namespace

file_node* find_file(std::string_view name) {
  if (name.empty()) internal_error("find_file: empty file name");
  return lookup(strip_dot_slash(name));
}

// For a double-colon target each call makes a further entry, so code that just wants the record
// must search first. Other names give back their existing record.
file_node* add_file(std::string_view name) {
  if (name.empty()) internal_error("add_file: empty file name");
  file_node* existing = lookup(name);
  if (existing && !existing->first_double_colon) return existing;

  file_node* f = new_record();
  f->name.assign(name);
  if (existing) {
    f->first_double_colon = existing;
    // `last_double_colon` is a shortcut to the end of the chain; the walk goes on from there in
    // case more entries follow it.
    file_node* last = existing->last_double_colon ? existing->last_double_colon : existing;
    while (last->next_double_colon) last = last->next_double_colon;
    last->next_double_colon = f;
    existing->last_double_colon = f;
    return f;
  }
  enter_in_bucket(f, name_index<file_node>::hash_of(f->name));
  return f;
}

// Unlike `add_file`, gives the first record of a double-colon target and adds no entry.
file_node* find_or_add_file(std::string_view name) {
  if (name.empty()) internal_error("find_or_add_file: empty file name");
  if (strip_dot_slash(name).size() != name.size()) {
    file_node* f = find_file(name);
    // The search drops the "./" but a new record keeps the name as written. Asking again for "./a"
    // misses in `find_file`, and the exact lookup in `add_file` then finds that record.
    return f ? f : add_file(name);
  }
  // Hashed once, for both the search and the insertion.
  std::size_t hash = name_index<file_node>::hash_of(name);
  if (may_be_indexed(name))
    if (file_node* f = file_table.index.find_hashed(name, hash)) return f;
  file_node* f = new_record();
  f->name.assign(name);
  enter_in_bucket(f, hash);
  return f;
}

dep_link* copy_dep_chain(const dep_link* chain) {
  dep_link* head = nullptr;
  // Points at the place for the next link, first `head` and then the last copy's `next`, so order
  // is kept and a null chain gives null.
  dep_link** tail = &head;
  for (; chain; chain = chain->next) {
    dep_link* d = new dep_link(*chain);
    // The copy took over the source's `next`; without this it would run on into the original
    // chain.
    d->next = nullptr;
    *tail = d;
    tail = &d->next;
  }
  return head;
}

// --- renaming and merging ----------------------------------------------------

namespace {

// Q takes F's script: the four warnings say that the commands of the new name
// are ignored in favour of those of the old one, and so it is.
void merge_commands(file_node* f, file_node* q, const std::string& old_name,
                    std::string_view new_name) {
  // With no script of its own, F leaves Q's in place.
  if (!f->commands) return;
  // Two records sharing one script have no conflict, hence no warning.
  if (q->commands && q->commands != f->commands) {
    const command_script* fs = f->commands;
    const command_script* qs = q->commands;
    // The view need not end in a NUL, which `%s` requires.
    std::string n(new_name);
    auto warn = [&](const std::string& text) {
      if (fs->makefile_name)
        report_at_line(fs->makefile_name, fs->line_number, "%s", text.c_str());
      else
        report_error("%s", text.c_str());
    };
    if (qs->makefile_name)
      warn(format_text("Commands were specified for file `%s' at %s:%lu,", old_name.c_str(),
                       qs->makefile_name, qs->line_number));
    else
      warn(format_text("Commands for file `%s' were found by implicit rule search,",
                       old_name.c_str()));
    warn(format_text("but `%s' is now considered the same file as `%s'.", old_name.c_str(),
                     n.c_str()));
    warn(format_text("Commands for `%s' will be ignored in favor of those for `%s'.", n.c_str(),
                     old_name.c_str()));
  }
  q->commands = f->commands;
}

void merge_into(file_node* f, file_node* q, const std::string& old_name,
                std::string_view new_name) {
  merge_commands(f, q, old_name, new_name);

  // Q's own dependencies stay first, F's follow.
  dep_link** tail = &q->dependencies;
  while (*tail) tail = &(*tail)->next;
  *tail = f->dependencies;
  // The links now belong to Q's chain; keeping them here too would let later changes through F
  // reach Q's list.
  f->dependencies = nullptr;

  absorb_chain(q->variable_chain, f->variable_chain);

  std::string n(new_name);
  if (q->first_double_colon && !f->first_double_colon)
    report_fatal("can't rename single-colon `%s' to double-colon `%s'", old_name.c_str(),
                 n.c_str());
  if (!q->first_double_colon && f->first_double_colon)
    report_fatal("can't rename double-colon `%s' to single-colon `%s'", old_name.c_str(),
                 n.c_str());

  // The merged record takes the larger time, and a flag set on either side stays set.
  if (f->modified_time > q->modified_time) q->modified_time = f->modified_time;
  q->is_precious |= f->is_precious;
  q->implicit_searched |= f->implicit_searched;
  q->being_updated |= f->being_updated;
  q->was_updated |= f->was_updated;
  q->described_as_target |= f->described_as_target;
  q->from_command_line |= f->from_command_line;
  q->is_phony |= f->is_phony;
  // F stays allocated as a forwarder: `move_file_name` follows this pointer when handed an old
  // record.
  f->merged_into = q;
}

}  // namespace

// Walks the blocks, not the buckets, so later double-colon entries and merged records are offered
// to `wanted` too. Directories come in order of first appearance, without duplicates.
std::vector<std::string> directories_of_files(bool (*wanted)(const file_node& f)) {
  std::vector<std::string> dirs;
  // Views into the record names, which stay put during the walk.
  std::unordered_set<std::string_view> seen;
  std::string_view last;  // names made together mostly share one
  for (std::size_t b = 0; b < file_table.blocks.size(); ++b) {
    unsigned used = b + 1 == file_table.blocks.size() ? file_table.block_used : records_per_block;
    for (unsigned i = 0; i < used; ++i) {
      const file_node& f = file_table.blocks[b][i];
      if (!wanted(f)) continue;
      std::string_view name = f.name;
      // "src/a.c" gives "src", "/a" gives "/" and "a.c" gives ".". The result is never empty, so
      // the empty `last` cannot hide the first one.
      std::size_t slash = name.rfind('/');
      std::string_view dir = slash == std::string_view::npos ? std::string_view(".")
                             : slash == 0                   ? std::string_view("/")
                                                            : name.substr(0, slash);
      if (dir == last) continue;
      last = dir;
      if (seen.insert(dir).second) dirs.emplace_back(dir);
    }
  }
  return dirs;
}

file_node* move_file_name(file_node* file, std::string_view new_name) {
  if (new_name.empty()) internal_error("move_file_name: empty file name");
  while (file->merged_into) file = file->merged_into;
  // Only the first entry of a double-colon target is in the table.
  if (file->first_double_colon) file = file->first_double_colon;
  // The bucket of the live record's name: a merged record keeps the name it
  // had at the merge, which the live record may have left since.
  unsigned old_bucket = name_bucket(file->name, file_bucket_count);
  if (file->name == new_name) return file;

  unsigned new_bucket = name_bucket(new_name, file_bucket_count);
  // Looked up before anything changes; a record found here is another one, as equal names have
  // already returned.
  file_node* q = lookup(new_name);
  // Asks whether the index answers the old name with this very record; if not, bucket, index and
  // count are left alone.
  bool in_table = lookup(file->name) == file;
  // Must come before the name changes, since the index finds a record by the name it holds.
  if (in_table) file_table.index.erase(file->name);
  // With the same bucket and no merge, the record keeps its place in the chain.
  if (in_table && (q || new_bucket != old_bucket)) unlink_from_bucket(file, old_bucket);

  std::string old_name = std::move(file->name);
  file->name.assign(new_name);
  // Later double-colon entries are not indexed, so changing their name is enough.
  for (file_node* d = file->next_double_colon; d; d = d->next_double_colon)
    d->name.assign(new_name);

  if (!q) {
    if (in_table) {
      if (new_bucket != old_bucket) link_at_head(file, new_bucket);
      index_record(file);
    }
    return file;
  }
  // Q already stands in its bucket and the index under the new name, so one record fewer remains
  // there.
  if (in_table) --file_table.bucket_records;
  merge_into(file, q, old_name, new_name);
  return q;
}

// --- special targets -----------------------------------------------------------

namespace {

// Calls f(record) for every entry of every dependency of every entry of the
// special target's record.
template <typename F>
void for_each_special_dependency(const char* target, F&& f) {
  // Does nothing when the target is absent. Links are followed through `dep_file`, so this must
  // run after names are resolved.
  file_node* special = find_file(target);
  for (file_node* e = special; e; e = e->next_double_colon)
    for (dep_link* d = e->dependencies; d; d = d->next)
      for (file_node* g = d->dep_file; g; g = g->next_double_colon) f(g);
}

}  // namespace

void resolve_dependencies() {
  for_each_file([](file_node* f) {
    for (dep_link* d = f->dependencies; d; d = d->next) {
      // An empty name marks a link already resolved, so a second run skips it.
      if (d->dep_name.empty()) continue;
      file_node* target = find_file(d->dep_name);
      // The search comes first because `add_file` on a double-colon target would append an empty
      // entry. An unknown dependency gets its record here.
      d->dep_file = target ? target : add_file(d->dep_name);
      // From now on `dep_link_name` reads the record's name, and so shows a later rename of it.
      d->dep_name.clear();
    }
  });
  for_each_special_dependency(".PRECIOUS", [](file_node* g) { g->is_precious = true; });
  for_each_special_dependency(".PHONY", [](file_node* g) {
    g->is_phony = true;
    // Makes the target count as a file that does not exist, whatever the disk holds.
    g->modified_time = missing;
  });
  file_node* all = find_file(".EXPORT_ALL_VARIABLES");
  // A mere mention as a dependency also makes a record, so being a target is what counts.
  if (all && all->described_as_target) export_all_variables = true;
}

void delete_intermediates(bool for_signal) {
  // Under `just_print` a normal call stops here; after a signal the files are reported but not
  // removed.
  if (!for_signal && switches.just_print) return;
  bool shown = false;
  for_each_file(
      [&](file_node* f) {
        // Being precious protects an intermediate file, unless it is also `missing_ok`.
        if (!f->is_intermediate || (f->is_precious && !f->missing_ok)) return;
        bool removed = true;
        int error = 0;
        if (!switches.just_print) {
          removed = host().remove_file(f->name);
          // Saved at once, because the output calls below may change `errno` before the failure is
          // reported.
          error = errno;
          // A file that is already gone is neither shown nor an error.
          if (!removed && error == ENOENT) return;
        }
        // Such files go without a word, though a failed removal is still reported.
        if (!f->missing_ok) {
          if (for_signal) {
            report_error("*** Deleting intermediate file `%s'", f->name.c_str());
          } else if (!switches.silent) {
            // Builds one line across the calls, as in "rm a b"; the newline comes after the loop,
            // if anything was shown.
            std::fputs(shown ? " " : "rm ", stdout);
            std::fputs(f->name.c_str(), stdout);
            std::fflush(stdout);
            shown = true;
          }
        }
        if (!removed) {
          errno = error;
          report_system_error("unlink: ", f->name.c_str());
        }
      },
      false);
  if (shown && !for_signal) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

// --- printout ------------------------------------------------------------------

namespace {

[[noreturn]] void invalid_member(const char* member) {
  std::printf("#  Invalid value in `%s' member!\n", member);
  // Flushed because the next call does not return.
  std::fflush(stdout);
  internal_error(format_text("invalid value in `%s' member", member).c_str());
}

void dump_time(file_time t) {
  // The two special values are tested first, as they are not times.
  if (t == not_looked_up) {
    std::fputs("#  Modification time never checked.\n", stdout);
  } else if (t == missing) {
    std::fputs("#  File does not exist.\n", stdout);
  } else {
    // Times count nanoseconds: 5500000000 prints as 5 seconds, the fraction dropped.
    std::uint64_t seconds = t / 1000000000ull;
    std::printf("#  Last modified %.24s (%llu)\n", platform::local_time_text(seconds).c_str(),
                static_cast<unsigned long long>(seconds));
  }
}

void dump_update_state(const file_node* f) {
  switch (f->command_state) {
    case cs_busy:
      std::fputs("#  Commands currently running (THIS IS A BUG).\n", stdout);
      return;
    case cs_deps_busy:
      std::fputs("#  Dependencies commands running (THIS IS A BUG).\n", stdout);
      return;
    case cs_idle:
    case cs_finished:
      break;
    default:
      invalid_member("command_state");
  }
  switch (f->update_status) {
    // No result recorded, so nothing is printed.
    case -1:
      return;
    case 0:
      std::fputs("#  Successfully updated.\n", stdout);
      return;
    case 1:
      std::fputs("#  Failed to be updated.\n", stdout);
      return;
    case 2:
      std::fputs("#  Failed to be updated: a command could not be started.\n", stdout);
      return;
    default:
      invalid_member("update_status");
  }
}

}  // namespace

void print_dependency_names(const dep_link* chain) {
  // Two rules may interleave the kinds; the normal ones go first.
  bool any_order_only = false;
  // Two passes over the chain: a, order-only b, c prints " a c | b". The first pass prints a and c
  // and notes that b was skipped; the second prints the bar and b.
  for (bool order_only : {false, true}) {
    if (order_only && any_order_only) std::fputs(" |", stdout);
    for (const dep_link* d = chain; d; d = d->next) {
      if (d->order_only != order_only) {
        any_order_only = any_order_only || d->order_only;
        continue;
      }
      std::string_view n = dep_link_name(d);
      std::printf("%s %.*s", d->wait_before ? " .WAIT" : "", int(n.size()), n.data());
    }
    // Without order-only links the second pass would print nothing, so it is left out.
    if (!any_order_only) break;
  }
}

void dump_file(const file_node* f) {
  // Checked for each record, so an interrupt can end a long printout.
  check_fatal_signal();
  std::fputc('\n', stdout);
  if (!f->described_as_target) std::fputs("# Not a target:\n", stdout);
  std::printf("%s:%s", f->name.c_str(), f->first_double_colon ? ":" : "");
  print_dependency_names(f->dependencies);
  std::fputc('\n', stdout);
  if (f->is_precious) std::fputs("#  Precious file (dependency of .PRECIOUS).\n", stdout);
  if (f->is_phony) std::fputs("#  Phony target (dependency of .PHONY).\n", stdout);
  if (f->from_command_line) std::fputs("#  Command-line target.\n", stdout);
  if (f->missing_ok) std::fputs("#  A default or MAKEFILES makefile.\n", stdout);
  std::printf("#  Implicit rule search has%s been done.\n", f->implicit_searched ? "" : " not");
  if (f->pattern_stem) std::printf("#  Implicit/static pattern stem: `%s'\n", f->pattern_stem);
  if (f->is_intermediate) std::fputs("#  File is an intermediate dependency.\n", stdout);
  if (f->also_makes) {
    std::fputs("#  Also makes:", stdout);
    for (const dep_link* d = f->also_makes; d; d = d->next) {
      std::string_view n = dep_link_name(d);
      std::printf(" %.*s", int(n.size()), n.data());
    }
    std::fputc('\n', stdout);
  }
  dump_time(f->modified_time);
  std::printf("#  File has%s been updated.\n", f->was_updated ? "" : " not");
  dump_update_state(f);
  if (f->variable_chain) dump_file_variables(f);
  if (f->commands) dump_script(f->commands);
}

void dump_files_data_base() {
  std::fputs("\n# Files\n", stdout);
  for_each_file([](file_node* f) { dump_file(f); });
  // Counts distinct names in the buckets; later entries of a double-colon target are not included.
  if (file_table.bucket_records == 0)
    std::fputs("\n# No files.\n", stdout);
  else
    std::printf("\n# %u files in %u hash buckets.\n", file_table.bucket_records, file_bucket_count);
}
