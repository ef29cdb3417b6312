#include "base/dir_cache.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/platform/host.h"
#include "base/memory.h"
#include "base/name_hash.h"

directory_cache_state directory_cache;
std::uint64_t directory_cache_generation = 0;
void (*watched_name_entered)(directory_listing*, std::string_view) = nullptr;

namespace {

// Listings by (device, inode): the table keeps the buckets, this finds them.
std::map<std::pair<std::uint64_t, std::uint64_t>, directory_listing*> listing_index;

// The directory part and the file part of a name: "." for a name without
// '/', "/" for a name whose only '/' leads it.
struct split_name {
  std::string_view dir;
  std::string_view file;
};

inline split_name split_at(std::string_view name, std::size_t slash) {
  if (slash == std::string_view::npos) return {".", name};
  if (slash == 0) return {"/", name.substr(1)};
  return {name.substr(0, slash), name.substr(slash + 1)};
}

std::size_t last_slash_of(std::string_view name) {
  const void* last = name.empty() ? nullptr : memrchr(name.data(), '/', name.size());
  return last ? std::size_t(static_cast<const char*>(last) - name.data()) : std::string_view::npos;
}

split_name split_at_last_slash(std::string_view name) { return split_at(name, last_slash_of(name)); }

// Names and their text are carved from blocks and never freed during a run:
// one allocation per block rather than one or two per name, since a run
// enters every name of every directory it reads and every impossible name.
// The reset frees the blocks.
constexpr unsigned names_per_block = 1024;
std::vector<listed_name*> name_blocks;
unsigned names_used = names_per_block;
text_pool name_texts;

listed_name* new_listed_name() {
  if (names_used == names_per_block) {
    name_blocks.push_back(new listed_name[names_per_block]);
    names_used = 0;
  }
  return &name_blocks.back()[names_used++];
}

void enter_name(directory_listing* l, std::string_view name, bool impossible) {
  listed_name* n = new_listed_name();
  n->name = name_texts.keep(name);
  n->impossible = impossible;
  unsigned b = name_bucket(n->name, listed_name_bucket_count);
  n->next = l->names[b];
  l->names[b] = n;
  l->index.put(n);  // the newest record decides
  if (l->watched && watched_name_entered) watched_name_entered(l, n->name);
}

// Whether a family holds the name (no record of it being in the index).
bool in_family(const directory_listing* l, std::string_view name) {
  for (const impossible_family* family : l->families)
    for (const auto& [prefix, suffix] : family->affixes) {
      std::size_t ends = prefix.size() + suffix.size();
      if (name.size() <= ends || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
      if (family->stems.contains(name.substr(prefix.size(), name.size() - ends))) return true;
    }
  return false;
}

// A directory time this close to the moment the directory was read may not
// move when a file is added right after (coarse file-system clocks).
constexpr file_time racy_margin = 2'000'000'000ull;

// `now` is the moment just after the reading and `round` the round of
// commands it belongs to.
void remember_reading(directory_listing* l, file_time modified, file_time now, unsigned round) {
  l->modified = modified;
  l->racy = modified >= now || now - modified < racy_margin;
  l->grown = false;
  l->checked_round = round;
}

// Whether commands may have added names since the directory was read: its
// time is looked at once per round of commands; a time that moved, or one
// too close to the reading to trust, says so for the rest of the run.
[[gnu::noinline]] bool grown_this_round(directory_listing* l);

// Inline, since the implicit rule search asks on every miss and the answer
// is mostly known.
inline bool may_have_grown(directory_listing* l) {
  if (!l->opened || l->stream) return false;
  if (l->grown) return true;
  if (l->checked_round == directory_cache.command_round) return false;
  return grown_this_round(l);
}

bool grown_this_round(directory_listing* l) {
  l->checked_round = directory_cache.command_round;
  file_status st = host().stat_path(l->path);
  l->grown = st.exists && (st.modified != l->modified || l->racy);
  return l->grown;
}

// A name the listing lacks, or holds as impossible, in a directory commands
// may have added to: the file-status service decides, and a name found is
// taken in (so a name found impossible that a command made is possible
// again). One status call per such miss, never a new reading, so a large
// directory costs nothing more.
[[gnu::noinline]] bool made_in_grown(directory_listing* l, std::string_view name);

inline bool made_since_read(directory_listing* l, std::string_view name) {
  return may_have_grown(l) && made_in_grown(l, name);
}

bool made_in_grown(directory_listing* l, std::string_view name) {
  std::string path = l->path;
  if (path.back() != '/') path.push_back('/');
  path.append(name);
  if (!host().stat_path(path).exists) return false;
  enter_name(l, name, false);
  return true;
}

// For a walk over every name: reads a directory commands added to again.
void reread_if_grown(directory_listing* l) {
  if (!may_have_grown(l)) return;
  file_status st = host().stat_path(l->path);
  std::vector<std::string> names;
  if (!st.exists || !host().read_directory(l->path, names)) return;
  remember_reading(l, st.modified, host().now(), directory_cache.command_round);
  for (const std::string& name : names) {
    const listed_name* known = l->index.find(name);
    if (!known || known->impossible) enter_name(l, name, false);
  }
}

// --- reading directories ahead ---------------------------------------------

// A directory read ahead: its status and names as the reader found them.
// The reader takes a slot that is waiting; the walk takes one that is read
// (waiting for it while it is being read), or one still waiting, which it
// then reads itself. The walk enters the names: entered by the reader, on
// another processor, they would cost the walk more to look up than to
// enter.
enum ahead_state : unsigned char { ahead_waiting, ahead_being_read, ahead_read, ahead_taken };

struct ahead_slot {
  std::string name;
  std::atomic<unsigned char> state{ahead_waiting};
  file_status status;
  bool opened = false;
  std::vector<std::string> names;
  file_time read_at = 0;
};

struct ahead_reading {
  host_services* services = nullptr;
  std::unique_ptr<ahead_slot[]> slots;
  std::size_t count = 0;
  std::unordered_map<std::string_view, ahead_slot*> by_name;
  // The round of commands when reading began: a reading counts as made
  // then, so after commands ran its directory is looked at again as any
  // other's is.
  unsigned round = 0;
  std::atomic<bool> stop{false};
  platform::background_thread thread;
};
ahead_reading* reading_ahead = nullptr;

void read_ahead(void* p) {
  auto* r = static_cast<ahead_reading*>(p);
  // Read into one vector kept from directory to directory, then moved into
  // the slot in one allocation of the right size: the reader shares the
  // walk's allocator, and each allocation may wait for the walk's.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < r->count && !r->stop.load(std::memory_order_relaxed); ++i) {
    ahead_slot& s = r->slots[i];
    unsigned char expected = ahead_waiting;
    if (!s.state.compare_exchange_strong(expected, ahead_being_read, std::memory_order_acquire))
      continue;
    // The status first, as the walk takes it: a name made during the
    // reading then moves the directory's time past the one kept.
    s.status = r->services->stat_path(s.name);
    names.clear();
    if (s.status.exists && s.status.is_directory)
      s.opened = r->services->read_directory(s.name, names);
    if (s.opened)
      s.names.assign(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    s.read_at = r->services->now();
    s.state.store(ahead_read, std::memory_order_release);
    s.state.notify_all();
  }
}

void stop_reading_ahead() {
  if (!reading_ahead) return;
  reading_ahead->stop.store(true, std::memory_order_relaxed);
  platform::join_background_thread(reading_ahead->thread);
  delete reading_ahead;
  reading_ahead = nullptr;
}

// The reading of a directory read ahead, or none: not asked for, or not
// read yet (the caller reads it itself, and the reader then passes it by).
ahead_slot* take_read_ahead(std::string_view dir) {
  if (!reading_ahead) return nullptr;
  auto it = reading_ahead->by_name.find(dir);
  if (it == reading_ahead->by_name.end()) return nullptr;
  ahead_slot* s = it->second;
  unsigned char state = ahead_waiting;
  if (s->state.compare_exchange_strong(state, ahead_taken, std::memory_order_acquire))
    return nullptr;
  while (state == ahead_being_read) {
    s->state.wait(ahead_being_read, std::memory_order_acquire);
    state = s->state.load(std::memory_order_acquire);
  }
  if (state == ahead_taken) return nullptr;
  s->state.store(ahead_taken, std::memory_order_relaxed);
  return s;
}

// A file of a directory the cache has not met yet changed: a reading made
// ahead may predate the change, so the directory is read when first asked.
void drop_read_ahead(std::string_view dir) {
  if (ahead_slot* s = take_read_ahead(dir)) std::vector<std::string>().swap(s->names);
}

// The listing of a directory, made and read when its device and inode are
// new; `ahead` is its reading made ahead, if any.
directory_listing* listing_for(const file_status& st, const std::string& name,
                               ahead_slot* ahead = nullptr) {
  std::uint64_t device = st.device, inode = st.inode;
  auto key = std::make_pair(device, inode);
  auto it = listing_index.find(key);
  if (it != listing_index.end()) return it->second;

  directory_listing* l = new directory_listing;
  l->device = device;
  l->inode = inode;
  unsigned b = std::uint16_t((device << 16) | inode) % directory_bucket_count;
  l->next = directory_cache.listing_table[b];
  directory_cache.listing_table[b] = l;
  listing_index.emplace(key, l);

  dir_stream* s = new dir_stream;
  file_time read_at;
  unsigned round;
  if (ahead) {
    if (!ahead->opened) {
      delete s;
      return l;
    }
    s->names = std::move(ahead->names);
    read_at = ahead->read_at;
    round = reading_ahead->round;
  } else {
    if (!host().read_directory(name, s->names)) {
      delete s;
      return l;
    }
    read_at = host().now();
    round = directory_cache.command_round;
  }
  l->has_names = l->opened = true;
  l->path = name;
  remember_reading(l, st.modified, read_at, round);
  l->stream = s;
  // One stream may be open at a time, so a directory is read whole when
  // first seen.
  if (++directory_cache.open_listing_count == 1) listing_has_name(l, std::nullopt);
  return l;
}

directory_entry* find_older_entry(std::string_view name);
[[gnu::noinline]] directory_entry* recheck_missing_now(directory_entry* e);

// A directory missing when last asked about may have been made by commands
// since: its status is asked again once per round of commands.
inline directory_entry* recheck_missing(directory_entry* e) {
  if (!e->stat_failed || e->failed_round == directory_cache.command_round) return e;
  return recheck_missing_now(e);
}

// The entry of a directory asked for lately, or none.
[[gnu::always_inline]] inline directory_entry* recent_entry(std::string_view name) {
  for (directory_entry* e : directory_cache.recent_entries)
    if (e && same_name(e->name, name)) return recheck_missing(e);
  return nullptr;
}

// Inline: the implicit rule search asks on every candidate.
[[gnu::always_inline]] inline directory_listing* names_of(std::string_view dir) {
  directory_entry* e = recent_entry(dir);
  directory_listing* l = (e ? e : find_older_entry(dir))->listing;
  return l && l->has_names ? l : nullptr;
}

}  // namespace

void note_files_changed() { ++directory_cache.command_round; }

void reset_directory_cache() {
  stop_reading_ahead();
  // Entries of one directory under several names share its listing.
  std::unordered_set<directory_listing*> listings;
  for (directory_entry* first : directory_cache.directory_table)
    for (directory_entry* e = first; e;) {
      directory_entry* next = e->next;
      if (e->listing) listings.insert(e->listing);
      delete e;
      e = next;
    }
  for (directory_listing* first : directory_cache.listing_table)
    for (directory_listing* l = first; l; l = l->next) listings.insert(l);
  for (directory_listing* l : listings) {
    delete l->stream;
    for (impossible_family* family : l->families) delete family;
    delete l;
  }
  for (listed_name* block : name_blocks) delete[] block;
  name_blocks.clear();
  names_used = names_per_block;
  name_texts.free_all();
  directory_cache = directory_cache_state();
  listing_index.clear();
  ++directory_cache_generation;
}

namespace {

void attach_listing(directory_entry* e, const file_status& st);

directory_entry* recheck_missing_now(directory_entry* e) {
  e->failed_round = directory_cache.command_round;
  file_status st = host().stat_path(e->name);
  if (st.exists) attach_listing(e, st);
  return e;
}

directory_entry* remember(directory_entry* e) {
  directory_entry** recent = directory_cache.recent_entries;
  std::memmove(recent + 1, recent, sizeof directory_cache.recent_entries - sizeof *recent);
  recent[0] = e;
  return e;
}

// The entry of a name not among the recent ones.
[[gnu::noinline]] directory_entry* find_older_entry(std::string_view name) {
  if (directory_entry* known = directory_cache.directory_index.find(name))
    return remember(recheck_missing(known));

  directory_entry* e = new directory_entry;
  e->name.assign(name);
  unsigned b = name_bucket(e->name, directory_bucket_count);
  e->next = directory_cache.directory_table[b];
  directory_cache.directory_table[b] = e;
  directory_cache.directory_index.insert(e);

  ahead_slot* ahead = take_read_ahead(e->name);
  file_status st = ahead ? ahead->status : host().stat_path(e->name);
  remember(e);
  if (!st.exists) {
    e->stat_failed = true;
    e->failed_round = ahead ? reading_ahead->round : directory_cache.command_round;
    return recheck_missing(e);  // missing when read ahead, commands may have made it since
  }
  e->listing = listing_for(st, e->name, ahead);
  return e;
}

}  // namespace

directory_entry* find_directory_entry(std::string_view name) {
  directory_entry* e = recent_entry(name);
  return e ? e : find_older_entry(name);
}

bool listing_has_name(directory_listing* l, std::optional<std::string_view> name) {
  if (!l || !l->has_names) return false;
  if (name) {
    if (name->empty()) return l->opened;
    const listed_name* known = l->index.find(*name);
    if (known && !known->impossible) return true;
    if (!l->stream) return made_since_read(l, *name);
    if (known) return false;
  }
  if (!l->stream) return false;

  dir_stream* s = l->stream;
  l->index.reserve(s->names.size() - s->cursor);
  while (s->cursor < s->names.size()) {
    const std::string& read = s->names[s->cursor++];
    enter_name(l, read, false);
    if (name && read == *name) return true;  // the stream stays open
  }
  --directory_cache.open_listing_count;
  delete s;
  l->stream = nullptr;
  return false;
}

bool dir_contains(std::string_view dir, std::string_view file) {
  return listing_has_name(find_directory_entry(dir)->listing, file);
}

bool file_exists(std::string_view name) {
  split_name s = split_at_last_slash(name);
  return dir_contains(s.dir, s.file);
}

void mark_file_impossible(std::string_view name) {
  split_name s = split_at_last_slash(name);
  directory_entry* e = find_directory_entry(s.dir);
  if (!e->listing) e->listing = new directory_listing;  // device 0, inode 0, in no table
  e->listing->has_names = true;
  enter_name(e->listing, s.file, true);
}

bool file_is_impossible(std::string_view name) {
  split_name s = split_at_last_slash(name);
  directory_listing* l = names_of(s.dir);
  if (!l) return false;
  const listed_name* known = l->index.find(s.file);
  if (!known) return !l->families.empty() && in_family(l, s.file);
  return known->impossible;
}

directory_listing* listing_of_directory(std::string_view dir) { return names_of(dir); }

directory_listing* listing_of_entry(directory_entry* e) {
  directory_listing* l = recheck_missing(e)->listing;
  return l && l->has_names ? l : nullptr;
}

bool listing_is_settled(directory_listing* l) { return !l->stream && !may_have_grown(l); }

impossible_family* add_impossible_family(directory_listing* l,
                                         std::vector<std::pair<std::string, std::string>> affixes) {
  auto* family = new impossible_family(name_texts);
  family->affixes = std::move(affixes);
  l->families.push_back(family);
  return family;
}

file_facts look_up_file(std::string_view name) { return look_up_file(name, last_slash_of(name)); }

file_facts look_up_file(std::string_view name, std::size_t last_slash) {
  split_name s = split_at(name, last_slash);
  directory_listing* l = names_of(s.dir);
  if (!l) return {};
  const listed_name* known = l->index.find(s.file);
  if (!known || known->impossible) {
    // Not listed: only the part of the directory not read yet may hold it,
    // or what commands made since.
    if (!known && (l->stream || s.file.empty())) return {listing_has_name(l, s.file), false};
    if (made_since_read(l, s.file)) return {true, false};
  }
  if (!known) return {false, !l->families.empty() && in_family(l, s.file)};
  return {!known->impossible, known->impossible};
}

namespace {

// Takes the record the index holds for its name out of the listing; an
// older record of the same name (an impossible mark) takes its place.
void forget_name(directory_listing* l, listed_name* gone) {
  l->index.erase(gone->name);
  unsigned b = name_bucket(gone->name, listed_name_bucket_count);
  for (listed_name** link = &l->names[b]; *link; link = &(*link)->next)
    if (*link == gone) {
      *link = gone->next;
      break;
    }
  for (listed_name* n = l->names[b]; n; n = n->next)
    if (n->name == gone->name) {
      l->index.put(n);  // the chain holds the newest first
      break;
    }
  // The record stays in its block, which the reset frees.
}

// An entry whose directory could not be examined, now that it can: it gets
// the directory's listing, with the impossible names recorded meanwhile.
void attach_listing(directory_entry* e, const file_status& st) {
  directory_listing* marks = e->listing;  // impossible names only, if any
  e->stat_failed = false;
  e->listing = listing_for(st, e->name);
  if (!marks) return;
  directory_listing* l = e->listing;
  listing_has_name(l, std::nullopt);
  l->has_names = true;
  // The families' names come over one by one.
  for_each_known_name(marks, [l](std::string_view name) {
    if (!l->index.find(name) && !in_family(l, name)) enter_name(l, name, true);
  });
}

}  // namespace

void refresh_cached_name(std::string_view name) {
  split_name s = split_at_last_slash(name);
  if (s.file.empty()) return;
  directory_entry* e = directory_cache.directory_index.find(s.dir);
  if (!e) {
    drop_read_ahead(s.dir);
    return;  // read when first asked, as the disk is then
  }
  if (e->stat_failed) {
    file_status st = host().stat_path(e->name);
    if (!st.exists) return;
    attach_listing(e, st);
  }
  directory_listing* l = e->listing;
  if (!l || !l->opened) return;
  listing_has_name(l, std::nullopt);  // so the rest read later adds nothing twice
  bool exists = host().stat_path(std::string(name)).exists;
  listed_name* known = l->index.find(s.file);
  bool listed = known && !known->impossible;
  if (exists && !listed)
    enter_name(l, s.file, false);
  else if (!exists && listed)
    forget_name(l, known);
}

const char* directory_name_of(std::string_view dir) {
  return find_directory_entry(dir)->name.c_str();
}

// --- wildcard expansion through the cache --------------------------------

namespace {

// A walk over one listing for glob: bucket by bucket, along each chain.
struct listing_walk {
  directory_listing* listing = nullptr;
  unsigned bucket = 0;
  listed_name* current = nullptr;
};

class cache_wildcard_source final : public platform::wildcard_source {
 public:
  void* open_walk(const char* dir) override {
    directory_listing* l = names_of(dir);
    if (!l) {
      errno = ENOENT;
      return nullptr;
    }
    listing_has_name(l, std::nullopt);
    reread_if_grown(l);
    return new listing_walk{l, 0, l->names[0]};
  }

  // The next name that was read from the directory and is the newest record
  // of its name (so a name marked impossible later never matches).
  const char* next_name(void* walk) override {
    listing_walk* w = static_cast<listing_walk*>(walk);
    for (;;) {
      while (!w->current) {
        if (++w->bucket >= listed_name_bucket_count) return nullptr;
        w->current = w->listing->names[w->bucket];
      }
      listed_name* n = w->current;
      w->current = n->next;
      if (n->impossible) continue;
      if (w->listing->index.find(n->name) != n) continue;
      return n->name.data();
    }
  }

  void close_walk(void* walk) override { delete static_cast<listing_walk*>(walk); }

  // Existence comes from the cache, so glob never sees a name the cache does
  // not know; the host fills in the details.
  bool status(const char* path, file_status& out) override {
    std::string_view name(path);
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (!file_exists(name) && !dir_contains(name, "")) {
      errno = ENOENT;
      return false;
    }
    out = host().stat_path(path);
    if (!out.exists) out = file_status{.exists = true, .is_regular = true};
    return true;
  }
};

}  // namespace

platform::wildcard_result expand_wildcard_through_cache(const std::string& pattern,
                                                        std::vector<std::string>& names) {
  cache_wildcard_source source;
  return platform::expand_wildcard(pattern.c_str(), source, names);
}

// --- printout --------------------------------------------------------------

namespace {

void print_count(unsigned n, const char* none) {
  if (n)
    std::printf("%u", n);
  else
    std::fputs(none, stdout);
}

}  // namespace

void print_directories() {
  std::fputs("\n# Directories\n\n", stdout);
  unsigned entries = 0, total_files = 0, total_impossible = 0;
  for (unsigned b = 0; b < directory_bucket_count; ++b)
    for (const directory_entry* e = directory_cache.directory_table[b]; e; e = e->next) {
      ++entries;
      const directory_listing* l = e->listing;
      if (!l || e->stat_failed) {
        std::printf("# %s: could not be stat'd.\n", e->name.c_str());
        continue;
      }
      std::printf("# %s (device %llu, inode %llu): ", e->name.c_str(),
                  static_cast<unsigned long long>(l->device),
                  static_cast<unsigned long long>(l->inode));
      if (!l->opened) {
        std::fputs("could not be opened.\n", stdout);
        continue;
      }
      unsigned files = 0, impossible = 0;
      for (unsigned nb = 0; nb < listed_name_bucket_count; ++nb)
        for (const listed_name* n = l->names[nb]; n; n = n->next)
          ++(n->impossible ? impossible : files);
      for (const impossible_family* family : l->families)
        impossible += unsigned(family->stems.size() * family->affixes.size());
      print_count(files, "No");
      std::fputs(" files, ", stdout);
      print_count(impossible, "no");
      std::fputs(l->stream ? " impossibilities so far.\n" : " impossibilities.\n", stdout);
      total_files += files;
      total_impossible += impossible;
    }
  std::fputs("\n# ", stdout);
  print_count(total_files, "No");
  std::fputs(" files, ", stdout);
  print_count(total_impossible, "no");
  std::printf(" impossibilities in %u directories.\n", entries);
}

void read_directories_ahead(std::vector<std::string> dirs) {
  stop_reading_ahead();
  if (dirs.empty()) return;
  auto* r = new ahead_reading;
  r->services = &host();
  r->round = directory_cache.command_round;
  r->slots.reset(new ahead_slot[dirs.size()]);
  r->by_name.reserve(dirs.size());
  for (std::string& d : dirs) {
    ahead_slot& s = r->slots[r->count];
    s.name = std::move(d);
    if (r->by_name.emplace(s.name, &s).second) ++r->count;
  }
  if (!platform::start_background_thread(read_ahead, r, r->thread)) {
    delete r;
    return;
  }
  reading_ahead = r;
  // The reader must be done before the end of the run takes the process
  // apart.
  static bool stop_at_exit = (std::atexit(stop_reading_ahead), true);
  (void)stop_at_exit;
}

void wait_for_reading_ahead() {
  if (reading_ahead) platform::join_background_thread(reading_ahead->thread);
}
