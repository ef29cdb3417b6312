#include "rules/search_memo.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "base/dir_cache.h"
#include "base/memory.h"
#include "base/switch_values.h"
#include "base/text_set.h"
#include "language/file_table.h"
#include "rules/pattern_rules.h"
#include "rules/search_path.h"

void search_recording::start(std::string_view searched, std::size_t dir_prefix, unsigned list) {
  name.assign(searched);
  dir_length = dir_prefix;
  list_id = list;
  front = back = 0;
  min_length = 0;
  max_length = std::size_t(-1);
  usable = true;
  found = false;
  chosen = found_candidate{};
  found_from = 0;
  lookups.clear();
  marks.clear();
  marked.clear();
}

namespace {

// The ends of the names a memo entry stands for, around the stem: in a
// directory listing the parts of a file name, in the file table whole names.
struct affix {
  std::string prefix;
  std::string suffix;
};

// Affixes by the last byte of the suffix (256: an empty suffix), so a name
// is held against the few whose suffix it can end in.
class affix_list {
 public:
  void build(std::vector<affix> affixes) {
    // A counting sort by key, which keeps the order within a key.
    start_.fill(0);
    for (const affix& a : affixes) ++start_[key(a) + 1];
    for (unsigned k = 1; k <= 257; ++k) start_[k] += start_[k - 1];
    std::array<std::uint32_t, 258> next = start_;
    affixes_.resize(affixes.size());
    for (affix& a : affixes) affixes_[next[key(a)]++] = std::move(a);
  }

  bool empty() const { return affixes_.empty(); }
  const std::vector<affix>& all() const { return affixes_; }

  // Calls f(stem) for each affix the name has, with the stem between.
  template <typename F>
  void stems_of(std::string_view name, std::size_t min_stem, F&& f) const {
    if (name.empty()) return;
    auto scan = [&](unsigned k) {
      for (std::uint32_t i = start_[k]; i < start_[k + 1]; ++i) {
        const affix& a = affixes_[i];
        std::size_t ends = a.prefix.size() + a.suffix.size();
        if (name.size() < ends + min_stem || !name.starts_with(a.prefix) ||
            !name.ends_with(a.suffix))
          continue;
        f(name.substr(a.prefix.size(), name.size() - ends));
      }
    };
    scan(static_cast<unsigned char>(name.back()));
    scan(256);
  }

 private:
  static unsigned key(const affix& a) {
    return a.suffix.empty() ? 256 : static_cast<unsigned char>(a.suffix.back());
  }
  std::vector<affix> affixes_;
  std::array<std::uint32_t, 258> start_{};
};

// A directory the names of an entry lie in ("." for names without '/').
struct memo_dir {
  std::string dir;
  directory_entry* entry = nullptr;
  directory_listing* listing = nullptr;  // as when learned; none: not there
  affix_list lookups;                    // file names looked up there
  std::vector<std::pair<std::string, std::string>> marks;  // and marked impossible
  impossible_family* family = nullptr;   // the marks of replays, made at the first
  // The entries that learn from the listing's names, this one among them.
  const std::vector<std::pair<struct memo_entry*, std::size_t>>* watchers = nullptr;
};

// What one search proves for every name that begins with `front`, ends
// with `back`, is at least `min_length` long and has a stem (the bytes
// between) that no name in `known` has: its search looks up the names of
// `dirs` and `table_names` around the stem and fails, marking `marks`; or,
// with `reaches`, those names fail as candidates and the next is `chosen`.
struct memo_entry {
  explicit memo_entry(text_pool& texts) : known(texts) {}
  std::string front;
  std::string back;
  std::size_t min_length = 0;
  std::size_t max_length = 0;
  std::size_t min_stem = 0;
  // Texts a stem must not start with (or be the start of): else two of the
  // names the search builds might be one name.
  std::vector<std::string> shifts;
  std::vector<memo_dir> dirs;
  affix_list table_names;  // as `find_file` looks them up
  // Stems one of whose names is known, besides those of the families.
  text_set known;
  bool dead = false;  // a directory changed under it
  bool reaches = false;
  found_candidate chosen;
};

// The file table's records under one directory prefix, and the entries
// that learn from them.
struct table_dir {
  std::vector<file_node*> files;
  std::vector<memo_entry*> watchers;
};

// Entries by the searched name's directory prefix, within a list id.
struct memo_slot {
  std::vector<memo_entry*> entries;
  unsigned found = 0;   // searches that found a rule
  unsigned failed = 0;  // and that did not, replays left out
};

constexpr unsigned entries_per_slot = 4;
// Names whose searches keep finding rules (objects with their sources) are
// not recorded after this many: a recording costs a little on each lookup.
constexpr unsigned found_before_failing = 4;

struct text_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
template <typename T>
using by_text = std::unordered_map<std::string, T, text_hash, std::equal_to<>>;

struct memo_state {
  std::uint64_t dir_generation = 0;
  std::uint64_t table_generation = 0;
  std::uint64_t list_changes = 0;
  text_pool texts;
  std::vector<std::unique_ptr<memo_entry>> entries;
  std::vector<by_text<memo_slot>> slots;  // by list id, then directory prefix
  // By list id, the last slot asked for and its prefix: objects and sources
  // of one directory take turns.
  std::vector<std::pair<std::string, memo_slot*>> last;
  memo_slot* last_slot = nullptr;  // the last asked for
  // Who learns from names entered in a listing.
  std::unordered_map<directory_listing*, std::vector<std::pair<memo_entry*, std::size_t>>>
      listing_watchers;
  // The file table by directory prefix, kept once an entry needs it.
  bool table_dirs_built = false;
  by_text<table_dir> table_dirs;
  std::string last_table_prefix;
  table_dir* last_table_dir = nullptr;
  memo_answers answers;
};
memo_state* memo = nullptr;

std::string_view directory_prefix(std::string_view name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

void forget_all() {
  if (!memo) return;
  if (memo->dir_generation == directory_cache_generation)
    for (auto& [listing, watchers] : memo->listing_watchers) listing->watched = false;
  memo->entries.clear();  // their sets' texts lie in the pool
  memo->texts.free_all();
  delete memo;
  memo = nullptr;
  watched_name_entered = nullptr;
  file_indexed = nullptr;
}

void learn_listed_name(directory_listing* l, std::string_view name);
void learn_table_name(file_node* f);

// The memo as of now: forgotten when the cache, the table or the rules were
// reset since it learned.
memo_state& current_memo() {
  if (memo && (memo->dir_generation != directory_cache_generation ||
               memo->table_generation != file_table_generation ||
               memo->list_changes != pattern_rules.list_changes))
    forget_all();
  if (!memo) {
    memo = new memo_state;
    memo->dir_generation = directory_cache_generation;
    memo->table_generation = file_table_generation;
    memo->list_changes = pattern_rules.list_changes;
    watched_name_entered = learn_listed_name;
    file_indexed = learn_table_name;
  }
  return *memo;
}

memo_slot* find_slot(memo_state& m, std::string_view prefix, unsigned list_id) {
  if (m.slots.size() <= list_id) {
    m.slots.resize(list_id + 1);
    m.last.resize(list_id + 1);
  }
  auto& [last_prefix, last_slot] = m.last[list_id];
  if (!last_slot || !same_name(last_prefix, prefix)) {
    by_text<memo_slot>& by_prefix = m.slots[list_id];
    auto it = by_prefix.find(prefix);
    if (it == by_prefix.end()) it = by_prefix.emplace(std::string(prefix), memo_slot()).first;
    last_prefix.assign(prefix);
    last_slot = &it->second;
  }
  m.last_slot = last_slot;
  return last_slot;
}

table_dir& table_dir_of(memo_state& m, std::string_view prefix) {
  if (!m.last_table_dir || !same_name(m.last_table_prefix, prefix)) {
    auto it = m.table_dirs.find(prefix);
    if (it == m.table_dirs.end()) it = m.table_dirs.emplace(std::string(prefix), table_dir()).first;
    m.last_table_prefix.assign(prefix);
    m.last_table_dir = &it->second;
  }
  return *m.last_table_dir;
}

bool is_stale() {
  return !memo || memo->dir_generation != directory_cache_generation ||
         memo->table_generation != file_table_generation;
}

void learn_listed_name(directory_listing* l, std::string_view name) {
  if (is_stale()) return;
  auto it = memo->listing_watchers.find(l);
  if (it == memo->listing_watchers.end()) return;
  for (auto [e, d] : it->second)
    e->dirs[d].lookups.stems_of(name, e->min_stem,
                                [entry = e](std::string_view stem) { entry->known.insert(stem); });
}

void learn_table_name(file_node* f) {
  if (is_stale() || !memo->table_dirs_built) return;
  table_dir& d = table_dir_of(*memo, directory_prefix(f->name));
  d.files.push_back(f);
  for (memo_entry* e : d.watchers)
    e->table_names.stems_of(f->name, e->min_stem,
                            [e](std::string_view stem) { e->known.insert(stem); });
}

void build_table_dirs(memo_state& m) {
  if (m.table_dirs_built) return;
  m.table_dirs_built = true;
  for_each_file([&m](file_node* f) { table_dir_of(m, directory_prefix(f->name)).files.push_back(f); },
                false);
}

// Where a name built as `prefix` + stem + `suffix` is looked up: the
// directory as `look_up_file` splits it and the prefix of the file part
// (the stem and the suffix hold no '/').
std::pair<std::string, std::string> split_prefix(const std::string& prefix) {
  std::size_t slash = prefix.rfind('/');
  if (slash == std::string::npos) return {".", prefix};
  return {slash == 0 ? std::string("/") : prefix.substr(0, slash), prefix.substr(slash + 1)};
}

// The prefix as `find_file` sees the whole name (leading "./" stripped); the
// stem starts with no '/'.
std::string table_prefix(const std::string& prefix) {
  std::string probe = prefix + "x";
  std::string_view stripped = strip_dot_slash(probe);
  return std::string(stripped.substr(0, stripped.size() - 1));
}

// Whether two names built around one stem may be the same name for some
// stem: `shift` is then the text such a stem starts with.
bool may_meet(const affix& a, const affix& b, std::string& shift) {
  if (a.prefix.size() + a.suffix.size() != b.prefix.size() + b.suffix.size()) return false;
  const affix& shorter = a.prefix.size() < b.prefix.size() ? a : b;
  const affix& longer = a.prefix.size() < b.prefix.size() ? b : a;
  if (shorter.prefix.size() == longer.prefix.size()) return false;  // distinct affixes
  if (!std::string_view(longer.prefix).starts_with(shorter.prefix) ||
      !std::string_view(shorter.suffix).ends_with(longer.suffix))
    return false;
  shift = longer.prefix.substr(shorter.prefix.size());
  return true;
}

bool starts_alike(std::string_view stem, std::string_view shift) {
  return stem.size() >= shift.size() ? stem.starts_with(shift) : shift.starts_with(stem);
}

}  // namespace

bool search_memo_applies() {
  return !switches.debug && !search_paths.search_path_list && !search_paths.general_search_path;
}

memo_answer replay_search(std::string_view name, std::size_t dir_length, unsigned list_id,
                          bool& record, found_candidate& chosen) {
  memo_state& m = current_memo();
  memo_slot* slot = find_slot(m, name.substr(0, dir_length), list_id);
  std::size_t live = 0;
  for (const memo_entry* e : slot->entries) live += !e->dead;
  record = live < entries_per_slot && (slot->failed > 0 || slot->found < found_before_failing);
  for (memo_entry* e : slot->entries) {
    if (e->dead || name.size() < e->min_length || name.size() > e->max_length) continue;
    if (!name.starts_with(e->front) || !name.ends_with(e->back)) continue;
    std::string_view stem =
        name.substr(e->front.size(), name.size() - e->front.size() - e->back.size());
    bool may_meet = false;
    for (const std::string& shift : e->shifts) may_meet |= starts_alike(stem, shift);
    if (may_meet) continue;
    std::size_t hash = text_set::hash_of(stem);
    bool known = e->known.contains_hashed(stem, hash);
    for (const memo_dir& d : e->dirs) known |= d.family && d.family->stems.contains_hashed(stem, hash);
    if (known) continue;
    bool settled = true;
    for (memo_dir& d : e->dirs) {
      directory_listing* l = listing_of_entry(d.entry);
      if (l != d.listing) e->dead = true;
      if (e->dead || (l && !listing_is_settled(l))) {
        settled = false;
        break;
      }
    }
    if (!settled) continue;
    if (e->reaches) {
      chosen = e->chosen;
      ++m.answers.reached;
      return memo_answer::reaches;
    }

    // The search would fail as the remembered one did: its marks.
    for (std::size_t i = 0; i < e->dirs.size(); ++i) {
      memo_dir& d = e->dirs[i];
      if (d.marks.empty()) continue;
      if (!d.family) d.family = add_impossible_family(d.listing, d.marks);
      d.family->stems.insert_hashed(stem, hash);
      // Other entries watching the listing learn the names one by one.
      const auto& watchers = *d.watchers;
      if (watchers.size() < 2) continue;
      std::string marked;
      for (const auto& [prefix, suffix] : d.marks) {
        marked.assign(prefix).append(stem).append(suffix);
        for (auto [other, j] : watchers)
          if (other != e || j != i)
            other->dirs[j].lookups.stems_of(marked, other->min_stem,
                                            [entry = other](std::string_view s) {
                                              entry->known.insert(s);
                                            });
      }
    }
    ++m.answers.failed;
    return memo_answer::failed;
  }
  return memo_answer::none;
}

void note_search_outcome(bool found) {
  if (!memo || !memo->last_slot) return;
  ++(found ? memo->last_slot->found : memo->last_slot->failed);
}

void remember_search(const search_recording& r) {
  memo_state& m = current_memo();
  const std::string& n = r.name;
  std::size_t front = std::max(r.dir_length, r.front);
  std::size_t back = r.back;
  // A stem of at least one byte.
  std::size_t min_length = std::max(r.min_length, front + back + 1);
  if (min_length > n.size() || r.max_length < n.size()) return;
  std::string_view stem = std::string_view(n).substr(front, n.size() - front - back);
  // The chosen candidate's stem lies within the bytes the memo lets vary.
  if (r.found && (r.chosen.stem_from > front || r.chosen.stem_to > back)) return;

  // The names around the stem: the searched name, then each looked up.
  auto to_affix = [&](const name_shape& s) {
    return affix{s.before + n.substr(s.from, front - s.from),
                 n.substr(n.size() - back, back - s.to) + s.after};
  };
  // With a chosen candidate, the names from `failing` on are its own: they
  // are not watched (they are tried), but may not meet the others.
  std::vector<affix> names{affix{n.substr(0, front), n.substr(n.size() - back)}};
  std::size_t failing = 0;
  for (std::size_t k = 0; k < r.lookups.size(); ++k) {
    const name_shape& s = r.lookups[k];
    if (s.from > front || s.to > back) return;
    if (r.found && k == r.found_from) failing = names.size();
    affix a = to_affix(s);
    if (a.suffix.find('/') != std::string::npos) return;
    bool seen = false;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i].prefix == a.prefix && names[i].suffix == a.suffix) {
        // A name that failed, or the searched name, cannot be one found.
        if (r.found && k >= r.found_from && i < failing) return;
        seen = true;
      }
    if (!seen) names.push_back(std::move(a));
  }
  if (!r.found || r.found_from >= r.lookups.size()) failing = names.size();
  if (r.found && !r.marks.empty()) return;
  std::vector<std::string> shifts;
  std::string shift;
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      if (!may_meet(names[i], names[j], shift)) continue;
      if (starts_alike(stem, shift)) return;
      if (std::find(shifts.begin(), shifts.end(), shift) == shifts.end()) shifts.push_back(shift);
    }

  auto* e = new memo_entry(m.texts);
  m.entries.emplace_back(e);
  e->front = n.substr(0, front);
  e->back = n.substr(n.size() - back);
  e->min_length = min_length;
  e->max_length = r.max_length;
  e->min_stem = min_length - front - back;
  e->shifts = std::move(shifts);
  e->reaches = r.found;
  e->chosen = r.chosen;

  // Lookups by directory, and whole names as the file table finds them.
  std::vector<std::vector<affix>> in_dir;
  std::vector<affix> whole;
  auto dir_index = [&](const std::string& dir) {
    for (std::size_t i = 0; i < e->dirs.size(); ++i)
      if (e->dirs[i].dir == dir) return i;
    e->dirs.emplace_back().dir = dir;
    in_dir.emplace_back();
    return e->dirs.size() - 1;
  };
  for (std::size_t i = 1; i < failing; ++i) {
    auto [dir, file_prefix] = split_prefix(names[i].prefix);
    in_dir[dir_index(dir)].push_back({file_prefix, names[i].suffix});
    whole.push_back({table_prefix(names[i].prefix), names[i].suffix});
  }
  for (const name_shape& s : r.marks) {
    affix a = to_affix(s);
    auto [dir, file_prefix] = split_prefix(a.prefix);
    e->dirs[dir_index(dir)].marks.emplace_back(file_prefix, a.suffix);
  }
  for (std::size_t i = 0; i < e->dirs.size(); ++i) {
    memo_dir& d = e->dirs[i];
    d.entry = find_directory_entry(d.dir);
    d.listing = listing_of_entry(d.entry);
    d.lookups.build(std::move(in_dir[i]));
  }
  e->table_names.build(std::move(whole));

  // What the cache and the table know now, and from now on.
  for (std::size_t i = 0; i < e->dirs.size(); ++i) {
    memo_dir& d = e->dirs[i];
    if (!d.listing) continue;
    for_each_known_name(d.listing, [&](std::string_view name) {
      d.lookups.stems_of(name, e->min_stem, [e](std::string_view s) { e->known.insert(s); });
    });
    d.listing->watched = true;
    auto& watchers = m.listing_watchers[d.listing];
    watchers.emplace_back(e, i);
    d.watchers = &watchers;
  }
  build_table_dirs(m);
  std::vector<std::string> prefixes;
  for (const affix& a : e->table_names.all()) {
    std::string prefix(directory_prefix(a.prefix));
    if (std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end()) continue;
    prefixes.push_back(prefix);
    table_dir& d = table_dir_of(m, prefix);
    for (file_node* f : d.files)
      e->table_names.stems_of(f->name, e->min_stem,
                              [e](std::string_view s) { e->known.insert(s); });
    d.watchers.push_back(e);
  }
  find_slot(m, std::string_view(n).substr(0, r.dir_length), r.list_id)->entries.push_back(e);
}

memo_answers search_memo_answers() { return memo ? memo->answers : memo_answers(); }

void reset_search_memo() { forget_all(); }
