// The directory cache: each directory is read when first seen and its names
// kept in memory, so existence tests during implicit rule search, $(wildcard),
// the search paths and wildcard expansion need no system call. The engine
// tells it of each target made or deleted (`refresh_cached_name`); for other
// files commands made, a name missed after commands ran is looked for again
// in a directory that changed (`note_files_changed`). The cache also
// remembers names the implicit rule search found impossible to make.
// Directories the run will ask about may be read ahead on a thread of their
// own (`read_directories_ahead`); the cache answers as it would without.
//
// Names are kept as the system spells them and compared exactly. Directories
// are known by the name they were asked by; names that lead to the same
// directory (same device and inode) share one listing.
//
// Every table keeps its bucket chains (new records at the head) because the
// "# Directories" printout shows that order; lookups go through an index of
// their own, since the name hash sees only a name's last bytes.
//
// Records live until the end of the run (`reset_directory_cache` forgets them
// for tests).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/name_hash.h"
#include "base/platform/host.h"
#include "base/text_set.h"

inline constexpr unsigned directory_bucket_count = 199;
inline constexpr unsigned listed_name_bucket_count = 107;

// One name of a directory listing: read from the directory, or recorded as
// impossible by `mark_file_impossible`.
struct listed_name {
  listed_name* next = nullptr;  // same bucket
  std::string_view name;        // in the cache's own storage, followed by a NUL
  bool impossible = false;
};

// Names marked impossible together by the implicit rule search's memo: for
// each stem, every `prefix + stem + suffix` of `affixes` (parts of a file
// name, without '/'). Each counts as one impossible name of its listing; a
// record of the same name entered later (the file was made) decides in its
// place, as it would over a marked record.
struct impossible_family {
  explicit impossible_family(text_pool& texts) : stems(texts) {}
  std::vector<std::pair<std::string, std::string>> affixes;
  text_set stems;
};

// The names of one directory while it is being read: what the host gave, and
// the next one to enter.
struct dir_stream {
  std::vector<std::string> names;
  std::size_t cursor = 0;
};

// One distinct directory (device and inode). Without `has_names` there is
// no names table: the directory could not be opened. `opened` tells a table
// read from the directory apart from one made only to hold impossible names.
struct directory_listing {
  directory_listing* next = nullptr;  // same bucket of the listing table
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool has_names = false;  // the names table exists
  bool opened = false;     // the directory itself was read
  listed_name* names[listed_name_bucket_count] = {};
  name_index<listed_name> index;  // newest record per name
  dir_stream* stream = nullptr;                              // open until read to its end
  // What a later look needs to tell whether commands added to the
  // directory: the name it was read by, its time then, whether that time was
  // too close to the reading to trust, the round of commands last checked,
  // and whether a change was seen (misses then go to the disk).
  std::string path;
  file_time modified = not_looked_up;
  bool racy = false;
  unsigned checked_round = 0;
  bool grown = false;
  std::vector<impossible_family*> families;
  // Every name entered is told to `watched_name_entered`.
  bool watched = false;
};

// One directory name ever asked about; `listing` is none when the file-status
// service failed for it (until impossible names are recorded there, which
// gives it a listing of its own; `stat_failed` keeps the failure known).
struct directory_entry {
  directory_entry* next = nullptr;  // same bucket of the directory table
  std::string name;                 // exactly as asked
  directory_listing* listing = nullptr;
  bool stat_failed = false;
  unsigned failed_round = 0;  // the round of commands the failure was last seen in
};

// The cache's state, owned by this unit.
struct directory_cache_state {
  directory_entry* directory_table[directory_bucket_count] = {};
  directory_listing* listing_table[directory_bucket_count] = {};
  name_index<directory_entry> directory_index;
  // The entries asked for last, newest first: the implicit rule search
  // asks in turn about a source's directory and the RCS and SCCS
  // directories below it.
  directory_entry* recent_entries[4] = {};
  unsigned open_listing_count = 0;
  unsigned command_round = 0;  // raised each time commands may have changed files
};
extern directory_cache_state directory_cache;

// Commands ran (or files were touched) and may have created files in
// directories already read. After that, a missed name makes the cache look at
// its directory's time (once per round); in a directory that changed, misses
// are confirmed with the disk and wildcards read it again.
void note_files_changed();

// Frees every record (tests, fuzzing).
void reset_directory_cache();

// Reads the named directories, in this order, on a thread beside the one
// that works, so that they are read when the run first asks for them. A
// directory read this way counts as read at that moment, in the round of
// commands of this call: after commands ran, its time is looked at as any
// listing's is. A directory first asked for before the reader got to it is
// read then, as without this call; one asked for while being read waits for
// it. The cache's state is otherwise the same as without reading ahead.
void read_directories_ahead(std::vector<std::string> dirs);
// Waits until the reader has gone through every directory given (tests).
void wait_for_reading_ahead();

// The entry of a directory name, created (and the directory read) on first
// use.
directory_entry* find_directory_entry(std::string_view name);

// With a name: true when the listing holds it as read from the directory and
// not marked impossible; an empty name is true when the listing exists and
// could be opened. With none: reads the rest of the directory, false.
bool listing_has_name(directory_listing* listing, std::optional<std::string_view> name);

// Whether `file` is listed in directory `dir`; an empty `file` asks whether
// the directory exists and can be read.
bool dir_contains(std::string_view dir, std::string_view file);

// Whether the file exists: "." for a name without '/', else the directory
// before its last '/'.
bool file_exists(std::string_view name);

void mark_file_impossible(std::string_view name);
bool file_is_impossible(std::string_view name);

// Raised by every reset, so what holds the cache's records knows they are gone.
extern std::uint64_t directory_cache_generation;

// The listing a name in `dir` is looked up in ("." for a name without '/'),
// as `look_up_file` finds it (the directory is read on first use), or none.
directory_listing* listing_of_directory(std::string_view dir);

// The same for a directory's entry, as a lookup finds it now.
directory_listing* listing_of_entry(directory_entry* e);

// Whether the listing answers every lookup from memory in this round of
// commands: read whole, and its directory not changed by commands as far as
// the cache can tell (looked at once a round, as a lookup's miss would).
bool listing_is_settled(directory_listing* l);

// A new family of impossible names in the listing, empty of stems; the
// caller adds a stem only when none of its names is known to the listing.
impossible_family* add_impossible_family(directory_listing* l,
                                         std::vector<std::pair<std::string, std::string>> affixes);

// Told of each name entered in a listing marked `watched` (read from the
// directory, made by commands, or marked impossible one by one).
extern void (*watched_name_entered)(directory_listing* l, std::string_view name);

// Calls f(name) for every name the listing holds, read or impossible, the
// families' names included (which may repeat a name).
template <typename F>
void for_each_known_name(const directory_listing* l, F&& f) {
  for (const listed_name* bucket : l->names)
    for (const listed_name* n = bucket; n; n = n->next) f(n->name);
  std::string name;
  for (const impossible_family* family : l->families)
    family->stems.for_each([&](std::string_view stem) {
      for (const auto& [prefix, suffix] : family->affixes) {
        name.assign(prefix).append(stem).append(suffix);
        f(std::string_view(name));
      }
    });
}

// Both things the cache knows of a file, from one lookup: whether it exists
// (as `file_exists` says) and whether it is marked impossible.
struct file_facts {
  bool exists = false;
  bool impossible = false;
};
file_facts look_up_file(std::string_view name);
// The same when the caller knows where the name's last '/' lies (npos: it has
// none).
file_facts look_up_file(std::string_view name, std::size_t last_slash);

// A file was made, touched or deleted during the run: the cache learns
// whether it exists now. Only a directory already read is updated (others are
// read as the disk is when first asked), so files that commands make and
// later decisions ask for (a generated source, $(wildcard) in a later
// command) are seen. Files that commands make beside their targets are
// found on a miss after `note_files_changed`.
void refresh_cached_name(std::string_view name);

// The cache's own copy of a directory name; stays valid for the run.
const char* directory_name_of(std::string_view dir);

// Expands a wildcard pattern with the names the cache holds (a pattern that
// matches nothing stands for itself); see `platform::expand_wildcard`.
platform::wildcard_result expand_wildcard_through_cache(const std::string& pattern,
                                                        std::vector<std::string>& names);

// The "# Directories" section of the data-base printout.
void print_directories();
