// The file table: every file TAV Make knows of (target, dependency, makefile,
// goal) is one `file_node`, found by name. The table keeps 1007 bucket chains
// with new records at the head, because the data-base printout shows that
// order; since the name hash sees only a name's last bytes, lookups go through
// a separate index keyed by a view of each record's name.
//
// Records are created while makefiles are read, by the implicit rule search
// and by the driver, and live until the end of the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/host.h"
#include "base/name_hash.h"

struct command_script;
struct set_chain_link;
struct file_node;

// The name a dependency link holds until it is resolved: a pointer to a
// copy kept for the run, so that a link stays small (the update walk reads
// links by the hundred thousand). Empty when none.
class link_name {
 public:
  link_name& operator=(std::string_view text);
  bool empty() const { return !text_ || !*text_; }
  std::string_view view() const { return text_ ? std::string_view(text_) : std::string_view(); }
  operator std::string_view() const { return view(); }
  void clear() { text_ = nullptr; }

 private:
  const char* text_ = nullptr;
};

// One element of a dependency list (also the goal list, the list of makefiles
// read and `also_makes`). It first holds a name, later the record it names.
struct dep_link {
  dep_link* next = nullptr;
  link_name dep_name;             // the name as written; empty once resolved
  file_node* dep_file = nullptr;  // none until resolved
  // In a file's dependency list, set by the update walk: the dependency's
  // time changed while this run brought it up to date (`remade`), or it is
  // newer than the file or the file is missing (`newer`). Either puts it
  // in $?.
  bool remade : 1 = false;
  bool newer : 1 = false;
  // In a dependency list the implicit rule search installs: found by a
  // terminal rule, so nothing is searched for it again.
  bool found_by_terminal_rule : 1 = false;
  // In a pattern rule's dependency patterns: the pattern's directory part
  // does not exist, so the rule needs no name built to be dismissed.
  bool in_missing_dir : 1 = false;
  // In a file's dependency list (and a pattern rule's dependency patterns,
  // whose flags the implicit rule search copies to what it installs):
  // written after the '|' of its rule line, so it is brought up to date
  // first but its time never makes the file out of date.
  bool order_only : 1 = false;
  // In the same lists: written after a `.WAIT` marker (which is no link of
  // its own), so under -j it and the dependencies after it wait until those
  // before the marker are done.
  bool wait_before : 1 = false;
  // In the list of makefiles read: the reader's `makefile_...` bits.
  unsigned char makefile_bits = 0;
  // In a file's dependency list: the dependency's time when the engine first
  // looked at it on the file's behalf (a check spread over several passes,
  // under -j, judges the change against it).
  file_time first_seen = not_looked_up;

  // Links are made by the hundred thousand (every dependency, every goal)
  // and mostly live to the end of the run: they are carved from blocks,
  // and freed ones are used again.
  static void* operator new(std::size_t size);
  static void operator delete(void* link) noexcept;
};

// The name of a dependency: `dep_name` when present, else its file's name.
std::string_view dep_link_name(const dep_link* d);

enum command_state_value : unsigned short {
  cs_idle = 0,
  cs_deps_busy = 1,  // commands of its dependencies are running
  cs_busy = 2,       // its own commands are running
  cs_finished = 3,
};

// Values of `file_node::update_status`. The field stays a plain number so
// that a corrupt value can still be shown (and caught) by the printout.
enum update_status_value : short {
  us_not_tried = -1,
  us_success = 0,
  us_failed = 1,      // under --question also: not up to date
  us_not_started = 2,  // a command of the file could not be started
};

// One file or target of the graph. All double-colon entries of a target share
// its name; only the first is in a bucket, the rest hang off
// `next_double_colon`.
struct file_node {
  file_node* bucket_next = nullptr;
  file_node* bucket_prev = nullptr;  // lets a rename unlink in O(1)
  std::string name;
  dep_link* dependencies = nullptr;
  command_script* commands = nullptr;
  const char* pattern_stem = nullptr;  // from `keep_stem`; none when null
  dep_link* also_makes = nullptr;
  file_time modified_time = not_looked_up;
  file_node* next_double_colon = nullptr;
  file_node* merged_into = nullptr;
  set_chain_link* variable_chain = nullptr;
  file_node* parent_file = nullptr;
  file_node* first_double_colon = nullptr;
  // On the first double-colon entry: the last one seen behind it, so that
  // adding entries stays linear however many a target gets.
  file_node* last_double_colon = nullptr;
  short update_status = us_not_tried;  // an update_status_value
  unsigned short command_state = cs_idle;
  bool is_precious : 1 = false;
  bool implicit_searched : 1 = false;
  bool being_updated : 1 = false;
  bool was_updated : 1 = false;
  bool described_as_target : 1 = false;
  bool from_command_line : 1 = false;
  bool is_phony : 1 = false;
  bool is_intermediate : 1 = false;
  bool missing_ok : 1 = false;
  // Where the file's time is in the list of times fetched ahead, as
  // `list_time_ahead` gave it (0: not listed), and that list's number.
  std::uint32_t time_ahead = 0;
  std::uint32_t time_ahead_list = 0;
};

inline constexpr unsigned file_bucket_count = 1007;

// The table's state, owned by this unit and reset by `reset_file_table`.
struct file_table_state {
  file_node* buckets[file_bucket_count] = {};
  name_index<file_node> index;  // bucket records only
  // One bit per ending (last three bytes) of a name ever indexed: most
  // names the implicit rule search asks for end in ways no name of the
  // table does ("c,v", "x.y"), and this answers them from the processor's
  // nearest cache where the index's own filter, at 100,000 names, lies far
  // out.
  std::uint64_t name_ends[1024] = {};
  unsigned bucket_records = 0;
  // Records are carved from blocks, never freed during a run: one
  // allocation per block instead of per record, and records made together
  // lie together. Every block is listed for the reset.
  file_node* block = nullptr;
  unsigned block_used = 0;
  std::vector<file_node*> blocks;
  // The well-known records: the first ordinary target read (the default
  // goal), ".DEFAULT" and ".SUFFIXES" once entered.
  file_node* default_goal = nullptr;
  file_node* dot_default_file = nullptr;
  file_node* suffixes_node = nullptr;
};
extern file_table_state file_table;

// Raised by every reset, so what holds the table's records knows they are gone.
extern std::uint64_t file_table_generation;

// Told of each record as it enters the index under a name (a new name, or a
// record renamed).
extern void (*file_indexed)(file_node* f);

// Frees every record with what it owns (its dependency and also-makes
// lists, its stem, its variables; command scripts belong to their own unit)
// and empties the table (tests, fuzzing, a fresh start).
void reset_file_table();

// The record of a name ("./" prefixes stripped), the first entry of a
// double-colon target, or none. An empty name is an internal error.
file_node* find_file(std::string_view name);

// The record of the name (no "./" stripping), created when missing; a name
// whose record is a double-colon target gets a new entry at the end of its
// chain.
file_node* add_file(std::string_view name);

// A copy of a stem for `pattern_stem`, kept until `reset_file_table`: stems
// are never freed one by one.
const char* keep_stem(std::string_view stem);

// The record `find_file` gives for the name, else the new one `add_file`
// makes for it: a name already known keeps its record, so a double-colon
// target gets no stray new entry and "./x" finds "x". The name is hashed
// once when it has no "./" to strip.
file_node* find_or_add_file(std::string_view name);

// Strips leading "./" (and the '/' characters after each) as `find_file` does;
// nothing left gives "./".
std::string_view strip_dot_slash(std::string_view name);


// Calls f(record) for every bucket record in bucket order; with
// `with_double_colon` also for each further double-colon entry behind it.
template <typename F>
void for_each_file(F&& f, bool with_double_colon = true) {
  for (unsigned b = 0; b < file_bucket_count; ++b)
    for (file_node* f0 = file_table.buckets[b]; f0; f0 = f0->bucket_next) {
      f(f0);
      if (with_double_colon)
        for (file_node* d = f0->next_double_colon; d; d = d->next_double_colon) f(d);
    }
}

// Whether the update walk will look for an implicit rule for the file: it has
// no commands, is not phony and has not been searched yet.
inline bool awaits_implicit_search(const file_node& f) {
  return !f.is_phony && !f.commands && !f.implicit_searched;
}

// The directories of the names of the records `wanted` takes, each once, in
// the order their first such records were made: "." for a name without
// '/', "/" for one whose only '/' leads it.
std::vector<std::string> directories_of_files(bool (*wanted)(const file_node& f));

// Gives the file (the live record at the end of its `merged_into` chain) the
// name `new_name`, merging it into the record of that name if one exists.
// Gives the record that now carries the name.
file_node* move_file_name(file_node* file, std::string_view new_name);

// A new chain of copies of the elements, in the same order.
dep_link* copy_dep_chain(const dep_link* chain);

// Resolves every dependency name to its record and applies .PRECIOUS,
// .PHONY and .EXPORT_ALL_VARIABLES (once, after reading).
void resolve_dependencies();

// Deletes the intermediate files made during the run; `for_signal` when a
// fatal signal ends the run.
void delete_intermediates(bool for_signal);

// Prints a dependency list as a rule line that reads back the same: " NAME"
// for each, the order-only ones after " |", and " .WAIT" before each link
// that waits.
void print_dependency_names(const dep_link* chain);

// The "# Files" section of the data-base printout, and one record of it.
void dump_files_data_base();
void dump_file(const file_node* file);
