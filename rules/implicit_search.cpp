#include "rules/implicit_search.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/dir_cache.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/name_hash.h"
#include "base/switch_values.h"
#include "base/text_utils.h"
#include "language/file_table.h"
#include "rules/pattern_rules.h"
#include "rules/search_memo.h"
#include "rules/search_path.h"

namespace {

// The trace under --debug; the test is inline since the search is hot.
template <typename... Args>
inline void trace(unsigned depth, const char* fmt, Args... args) {
  if (switches.debug) print_debug_line(depth, fmt, args...);
}

void free_dep_chain(dep_link* d) {
  while (d) {
    dep_link* next = d->next;
    delete d;
    d = next;
  }
}

// A record a recursive search built for an intermediate candidate, not (yet)
// in the file table. Dropped whole when the trial that made it fails.
struct record_deleter {
  void operator()(file_node* f) const {
    free_dep_chain(f->dependencies);
    free_dep_chain(f->also_makes);
    delete f;
  }
};
using loose_record = std::unique_ptr<file_node, record_deleter>;

// The length of a name's directory prefix: up to and including the last '/',
// 0 when there is none or the '/' ends the name.
std::size_t directory_prefix_length(std::string_view name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == name.size()) return 0;
  return slash + 1;
}

bool is_match_anything(const std::string& target) { return target.size() == 1; }

struct stem_span {
  std::size_t start = 0;
  std::size_t length = 0;
};

// How a target other than "%" matched the name, if it did.
struct specific_match {
  stem_span stem;
  bool matched = false;
};

bool has_match_anything_target(const pattern_rule* rule) {
  for (const std::string& t : rule->target_patterns)
    if (is_match_anything(t)) return true;
  return false;
}

// A dependency pattern split at its first '%' once, with the place of the
// last '/' of the text on either side, so that a trial neither searches the
// pattern nor the name it builds from it.
struct prepared_dep {
  const dep_link* link;
  std::string_view text;
  bool has_percent;
  std::string_view before, after;  // around the '%'
  std::size_t slash_in_before, slash_in_after;  // npos: none
};

std::vector<prepared_dep> prepare_deps(const pattern_rule* r) {
  std::vector<prepared_dep> out;
  for (const dep_link* d = r->dep_patterns; d; d = d->next) {
    std::string_view text = dep_link_name(d);
    std::size_t percent = text.find('%');
    prepared_dep p{d, text, percent != std::string_view::npos, text, {}, 0, 0};
    if (p.has_percent) {
      p.before = text.substr(0, percent);
      p.after = text.substr(percent + 1);
    }
    p.slash_in_before = p.before.rfind('/');
    p.slash_in_after = p.after.rfind('/');
    out.push_back(p);
  }
  return out;
}

// One way of matching the name: a rule (none once struck out), the target
// that matched and whether it matched without the directory prefix.
struct candidate {
  const std::vector<prepared_dep>* deps;  // the rule's
  pattern_rule* rule;
  std::size_t target;
  bool split;
  std::size_t stem_start;  // where the stem lies in the name
  std::size_t stem_length;
};

// One target of a rule as the candidate walk needs it. A rule's targets,
// dependencies, commands and terminal flag are fixed once the list is
// complete.
struct indexed_target {
  const std::vector<prepared_dep>* deps;
  pattern_rule* rule;
  std::size_t target;
  std::string_view before;  // the text before the '%'
  std::string_view after;   // the text after it
  bool anything;            // exactly "%"
  bool has_slash;           // never split
  bool marks_only;          // neither dependencies nor commands
  bool struck_by_specific;  // not terminal, and some target of the rule is "%"
  std::size_t specific;     // for a target other than "%": its place among those
};

// The targets a name ending in one byte can match, in list order, and apart
// from them those other than "%", which a search matches first: whether one
// of them matched decides which of the others are struck out, and "%"
// matches every name without a comparison.
struct target_list {
  std::vector<indexed_target> all;
  std::vector<indexed_target> unstruck;  // `all` less the rules a specific match strikes out
  std::vector<const indexed_target*> specific;
  bool built = false;
  unsigned id = 0;  // the same for lists of the same targets
};

bool same_bytes(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Whether the target matches the name, and where the stem lies. A split match
// leaves the directory prefix (`dir_length` bytes) out of the comparison and
// out of the stem. The text after the '%' is compared first: names of one
// directory differ most at their ends.
bool matches(std::string_view name, std::size_t dir_length, const indexed_target& t, bool split,
             stem_span& stem) {
  std::size_t length = t.before.size() + 1 + t.after.size();
  if (length > name.size()) return false;
  std::size_t base = 0;
  stem.length = name.size() - length + 1;
  if (split) {
    if (dir_length > stem.length) return false;
    base = dir_length;
    stem.length -= dir_length;
  }
  stem.start = base + t.before.size();
  const char* tail = name.data() + name.size() - t.after.size();
  return same_bytes(tail, t.after.data(), t.after.size()) &&
         same_bytes(name.data() + base, t.before.data(), t.before.size());
}

// The targets that can match a name ending in two given bytes: those whose
// text after the '%' ends in them (or is shorter and ends in the last one,
// or is empty), in list order, without the rules a makefile cancelled
// (dependencies and no commands); for levels above 0 also without the
// match-anything targets of rules that are not terminal, which cannot make
// intermediate files. Built per pair of bytes and level kind when first
// asked for and again after the list changed, so a search looks only at
// targets whose end agrees instead of at every rule.
struct target_index {
  static constexpr unsigned no_byte = 256;  // the name is one byte long
  std::uint64_t list_changes = ~std::uint64_t(0);
  // By level kind and last byte, then by the byte before it (or `no_byte`).
  // Each list is made when first asked for: a search asks for a dozen
  // endings, and a table of lists made whole per last byte (20 KB) cost
  // every run a page fault or more for each.
  std::unique_ptr<std::unique_ptr<target_list>[]> lists[2][256];
  std::map<const pattern_rule*, std::vector<prepared_dep>> deps;  // by rule, once
  // Lists by their targets, so names of different endings that match the
  // same targets share a list id.
  std::map<std::vector<std::pair<const pattern_rule*, std::size_t>>, unsigned> ids;

  // The prepared dependencies of a rule of the lists.
  const std::vector<prepared_dep>& deps_of(const pattern_rule* r) {
    if (r != last_rule_) {
      last_rule_ = r;
      last_deps_ = &deps.find(r)->second;
    }
    return *last_deps_;
  }

  const target_list& for_name(std::string_view name, unsigned level) {
    if (list_changes != pattern_rules.list_changes) {
      for (auto& by_kind : lists)
        for (auto& by_last : by_kind) by_last.reset();
      deps.clear();
      ids.clear();
      last_rule_ = nullptr;
      list_changes = pattern_rules.list_changes;
    }
    unsigned kind = level > 0;
    unsigned last = static_cast<unsigned char>(name.back());
    unsigned previous = name.size() > 1 ? static_cast<unsigned char>(name[name.size() - 2]) : no_byte;
    auto& by_previous = lists[kind][last];
    if (!by_previous) by_previous.reset(new std::unique_ptr<target_list>[no_byte + 1]());
    std::unique_ptr<target_list>& made = by_previous[previous];
    if (!made) made.reset(new target_list);
    target_list& list = *made;
    if (!list.built) build(list, kind, last, previous);
    return list;
  }

  void build(target_list& list, unsigned kind, unsigned last, unsigned previous) {
    std::vector<indexed_target>& out = list.all;
    std::size_t specific = 0;
    for (pattern_rule* r = pattern_rules.rule_list_head; r; r = r->next_rule) {
      if (r->dep_patterns && !r->script) continue;
      bool struck = !r->is_terminal && has_match_anything_target(r);
      for (std::size_t i = 0; i < r->target_patterns.size(); ++i) {
        std::string_view t = r->target_patterns[i];
        std::size_t tail = r->target_tails[i];
        std::string_view after = t.substr(tail);
        if (!after.empty() && static_cast<unsigned char>(after.back()) != last) continue;
        if (after.size() > 1 &&
            (previous == no_byte || static_cast<unsigned char>(after[after.size() - 2]) != previous))
          continue;
        bool anything = t.size() == 1;
        if (kind == 1 && anything && !r->is_terminal) continue;
        auto prepared = deps.find(r);
        if (prepared == deps.end()) prepared = deps.emplace(r, prepare_deps(r)).first;
        out.push_back({&prepared->second, r, i, t.substr(0, tail - 1), after, anything,
                       t.find('/') != std::string_view::npos, !r->dep_patterns && !r->script,
                       struck, anything ? 0 : specific++});
      }
    }
    for (const indexed_target& t : out) {
      if (!t.anything) list.specific.push_back(&t);
      if (!t.struck_by_specific) list.unstruck.push_back(t);
    }
    // Which targets are specific and which struck follows from the targets.
    std::vector<std::pair<const pattern_rule*, std::size_t>> key;
    key.reserve(out.size() + 1);
    key.emplace_back(nullptr, kind);
    for (const indexed_target& t : out) key.emplace_back(t.rule, t.target);
    list.id = ids.emplace(std::move(key), unsigned(ids.size())).first->second;
    list.built = true;
  }

 private:
  const pattern_rule* last_rule_ = nullptr;
  const std::vector<prepared_dep>* last_deps_ = nullptr;
};
target_index target_lists;

// --- the recording for the memo ---------------------------------------------

// The recording of the level-0 search under way, or none: none also once
// the search did something the memo cannot replay.
search_recording* recorder = nullptr;

void give_up_recording() {
  recorder->usable = false;
  recorder = nullptr;
}

// The search read the first `end` bytes of a name of shape `s`.
void note_front(const name_shape& s, std::size_t end) {
  if (end > s.before.size())
    recorder->front = std::max(recorder->front, s.from + end - s.before.size());
}

// The search read the last `length` bytes of a name of shape `s`.
void note_back(const name_shape& s, std::size_t length) {
  if (length > s.after.size())
    recorder->back = std::max(recorder->back, s.to + length - s.after.size());
}

// The search compared the length of a name of shape `s` with `length`
// (`longer`: the name is at least that long); the memo keeps the lengths of
// the searched name for which the outcome is the same.
void note_length(const name_shape& s, std::size_t length, bool longer) {
  // The name's length is |N| + fixed - cut.
  std::size_t fixed = s.before.size() + s.after.size(), cut = s.from + s.to;
  if (longer) {
    if (length + cut > fixed)
      recorder->min_length = std::max(recorder->min_length, length + cut - fixed);
  } else {
    if (length + cut <= fixed + 1) {
      give_up_recording();  // no length of N keeps it shorter
      return;
    }
    recorder->max_length = std::min(recorder->max_length, length + cut - fixed - 1);
  }
}

// The shape of the part [start, size - end_cut) of a name of shape `s`; a cut
// inside the searched name counts as read there.
name_shape part_of(const name_shape& s, std::size_t start, std::size_t end_cut) {
  name_shape r;
  if (start <= s.before.size()) {
    r.before.assign(s.before, start);
    r.from = s.from;
  } else {
    note_front(s, start);
    r.from = s.from + (start - s.before.size());
  }
  if (end_cut <= s.after.size()) {
    r.after.assign(s.after, 0, s.after.size() - end_cut);
    r.to = s.to;
  } else {
    note_back(s, end_cut);
    r.to = s.to + (end_cut - s.after.size());
  }
  // A part that does not reach into the searched name is fixed text, which
  // a shape does not hold: such a search is not replayed.
  if (r.from + r.to >= recorder->name.size()) give_up_recording();
  return r;
}

// The first `length` bytes of a name of shape `s`, as text: bytes of the
// searched name among them count as read.
std::string head_of(const name_shape& s, std::size_t length) {
  if (length <= s.before.size()) return s.before.substr(0, length);
  note_front(s, length);
  std::size_t more = length - s.before.size();
  const std::string& n = recorder->name;
  if (s.from + more + s.to > n.size()) {
    give_up_recording();
    return s.before;
  }
  return s.before + n.substr(s.from, more);
}

bool marked_by_this_search(std::string_view name) {
  for (const std::string& m : recorder->marked)
    if (same_name(m, name)) return true;
  return false;
}

// The rules being tried further up are skipped; their lines are the only
// ones the walk over the candidates prints.
void trace_avoided_rules(unsigned depth) {
  if (!switches.debug) return;
  for (const pattern_rule* r = pattern_rules.rule_list_head; r; r = r->next_rule)
    if (r->being_tried && !(r->dep_patterns && !r->script))
      trace(depth, "Avoiding implicit rule recursion.%s%s\n", "", "");
}

// The candidates of a name in list order, made one at a time: pass 0 tries
// each as soon as it is made, so a name whose first candidate succeeds (an
// object with its source at hand) never has the others made. Matching the
// targets other than "%" comes first, since whether one matched decides
// which rules are struck out. No trial of pass 0 recurses, so the rules
// being tried stay as they were when the walk began.
class candidate_walk {
 public:
  // `shape` is the name's while the search records itself.
  candidate_walk(std::string_view name, std::size_t dir_length, unsigned depth, unsigned level,
                 std::vector<specific_match>& specific_stems, const name_shape* shape)
      : name_(name), dir_length_(dir_length), stems_(specific_stems) {
    trace_avoided_rules(depth);
    const target_list& list = target_lists.for_name(name, level);
    // The list of the searched name is known to the memo by its id.
    if (shape && level > 0) {
      note_back(*shape, 2);
      note_length(*shape, 2, name.size() >= 2);
    }
    stems_.resize(list.specific.size());
    bool specific_matched = false;
    for (std::size_t j = 0; j < list.specific.size(); ++j) {
      const indexed_target& t = *list.specific[j];
      bool& matched = stems_[j].matched;
      bool split = dir_length > 0 && !t.has_slash;
      if (recorder && shape) {
        // What `matches` looks at: the length, then the ends.
        std::size_t length = t.before.size() + 1 + t.after.size();
        note_length(*shape, length, name.size() >= length);
        if (recorder && split && name.size() >= length)
          note_length(*shape, dir_length + length - 1, name.size() >= dir_length + length - 1);
        if (recorder) {
          note_back(*shape, t.after.size());
          note_front(*shape, (split ? dir_length : 0) + t.before.size());
        }
      }
      matched = matches(name, dir_length, t, split, stems_[j].stem);
      if (t.rule->being_tried) {
        avoided_match_ |= matched;
        matched = false;
      }
      specific_matched |= matched;
    }
    targets_ = specific_matched ? &list.unstruck : &list.all;
  }

  // True when a rule being tried further up matches the name: a failure may
  // then be owed to the recursion, not to the name. (Terminal rules are never
  // being tried below level 0, and other "%" targets are not used there.)
  bool avoided_match() const { return avoided_match_; }

  // The next candidate, false after the last.
  bool next(candidate& c) {
    while (at_ < targets_->size()) {
      const indexed_target& t = (*targets_)[at_++];
      if (t.rule->being_tried) continue;
      bool split = dir_length_ > 0 && !t.has_slash;
      stem_span stem;
      if (t.anything) {
        // "%" matches every name; its stem is the name, less the directory
        // prefix when split.
        stem.start = split ? dir_length_ : 0;
        stem.length = name_.size() - stem.start;
      } else {
        if (!stems_[t.specific].matched) continue;
        stem = stems_[t.specific].stem;
      }
      // A rule with neither dependencies nor commands (one made from a
      // suffix) only keeps match-anything rules off names it matches.
      if (t.marks_only) continue;
      c = {t.deps, t.rule, t.target, split, stem.start, stem.length};
      return true;
    }
    return false;
  }

 private:
  std::string_view name_;
  std::size_t dir_length_;
  std::vector<specific_match>& stems_;
  const std::vector<indexed_target>* targets_ = nullptr;
  std::size_t at_ = 0;
  bool avoided_match_ = false;
};

bool search_pattern_rules(file_node* file, unsigned depth, unsigned level);

// What one trial of a candidate found: the names, slot by slot in the
// rule's dependency order, and for each name made by a rule of its own the
// record a recursive search built and the target pattern that matched it.
struct trial_result {
  struct made_file {
    std::size_t slot;
    loose_record record;
    std::string pattern;
  };
  std::vector<std::string> found;
  std::vector<made_file> made;  // in slot order

  void clear() {
    found.clear();
    made.clear();
  }
};

// The work storage of one search: the candidates, the trial's findings, the
// scratch record for recursive searches and the name buffers. Each recursion
// level keeps its own for the next search at that level, so a run of
// searches allocates next to nothing.
struct level_storage {
  std::vector<candidate> candidates;
  std::vector<specific_match> specific_stems;
  trial_result result;
  loose_record scratch;
  std::string name;  // the file's name at the start; success at a level above 0 renames the file
  std::vector<char> dep_name;  // the name being tried, NUL-terminated
  std::string path;
  // While the search records itself: the name's shape, the candidate's
  // stem's, and the directory prefix the candidate's names get.
  name_shape shape;
  name_shape stem_shape;
  std::string prefix_text;
  // The search at this level may have failed only because rules were being
  // tried further up (here or in a search it made): its name is not marked
  // impossible, since another search may well make it.
  bool cut_short = false;
  bool found_some = false;  // the trial under way found a name
};
std::vector<std::unique_ptr<level_storage>> storage_by_level;

level_storage& storage_for(unsigned level) {
  while (storage_by_level.size() <= level) storage_by_level.emplace_back(new level_storage);
  return *storage_by_level[level];
}

// Whether the name is the one a search of the chain down to `level` is for.
bool in_chain(std::string_view name, unsigned level) {
  for (unsigned k = 0; k <= level; ++k)
    if (same_name(storage_by_level[k]->name, name)) return true;
  return false;
}

// The search of one file.
struct search_call {
  file_node* file;
  unsigned depth;
  unsigned level;
  level_storage& work;
  std::string& name = work.name;
  std::vector<candidate>& candidates = work.candidates;
  trial_result& result = work.result;
  loose_record& scratch = work.scratch;
  std::size_t dir_length = 0;
  bool name_has_slash = false;
  std::string_view stem_of(const candidate& c) const {
    return std::string_view(name).substr(c.stem_start, c.stem_length);
  }

  // Whether the memo may learn this search's choice from a trial: one at
  // level 0 without intermediate files.
  bool may_choose(unsigned pass) const { return level == 0 && pass == 0; }
  bool found_along_search_paths(std::string_view dep);
  bool try_dependency(candidate& c, const prepared_dep& d, std::string_view stem, unsigned pass);
  bool try_candidate(candidate& c, unsigned pass);
  void install(const candidate& c);
  bool try_chosen(const found_candidate& chosen);
};

// The name a dependency pattern gives for the stem, written in `buffer`
// with a NUL after it, and the place of its last '/' (npos: none), found from
// the pieces; `from_percent` tells whether it came from the pattern's '%'
// (else it is the pattern itself).
std::string_view dependency_name(std::vector<char>& buffer, std::size_t& last_slash,
                                 bool& from_percent, const prepared_dep& d,
                                 std::string_view prefix, std::string_view stem,
                                 bool stem_has_slash) {
  from_percent = d.has_percent;
  std::size_t length =
      d.has_percent ? prefix.size() + d.before.size() + stem.size() + d.after.size() : d.text.size();
  if (buffer.size() <= length) buffer.resize(2 * length + 1);
  char* p = buffer.data();
  if (!d.has_percent) {
    copy_name_bytes(p, d.text.data(), length);
    p[length] = '\0';
    last_slash = d.slash_in_before;
    return {p, length};
  }
  // Mostly a stem and a suffix: the empty parts are passed by.
  auto put = [&p](std::string_view part) {
    copy_name_bytes(p, part.data(), part.size());
    p += part.size();
  };
  if (!prefix.empty()) put(prefix);
  if (!d.before.empty()) put(d.before);
  put(stem);
  put(d.after);
  *p = '\0';
  std::string_view name(buffer.data(), length);
  if (d.slash_in_after != std::string_view::npos)
    last_slash = length - d.after.size() + d.slash_in_after;
  else if (stem_has_slash)
    last_slash = name.rfind('/');
  else if (d.slash_in_before != std::string_view::npos)
    last_slash = prefix.size() + d.slash_in_before;
  else
    last_slash = prefix.empty() ? std::string_view::npos : prefix.size() - 1;
  return name;
}

// The dependency found along the search paths is recorded as the path found.
bool search_call::found_along_search_paths(std::string_view dep) {
  if (!search_paths.search_path_list && !search_paths.general_search_path) return false;
  std::string& path = work.path;
  path = dep;
  if (!find_in_search_paths(path, nullptr)) return false;
  trace(depth, "Found dependency as `%s'.%s\n", path.c_str(), "");
  result.found.push_back(path);
  return true;
}

// One dependency of a trial: true when it exists, is known, is found along the
// search paths or (in pass 1) can be made as an intermediate file.
bool search_call::try_dependency(candidate& c, const prepared_dep& d, std::string_view stem,
                                 unsigned pass) {
  std::string_view prefix = c.split ? std::string_view(name).substr(0, dir_length) : "";
  std::size_t last_slash;
  bool from_percent;
  // A split stem lies after the name's last '/'.
  bool stem_has_slash = !c.split && name_has_slash;
  std::string_view dep = dependency_name(work.dep_name, last_slash, from_percent, d, prefix, stem,
                                         stem_has_slash);
  const char* kind = from_percent ? "implicit" : "rule";
  if (dep.empty()) return false;
  std::size_t lookup = 0;  // its place among the recording's lookups
  if (recorder) {
    if (!d.has_percent) {
      give_up_recording();
    } else {
      lookup = recorder->lookups.size();
      name_shape& shape = recorder->lookups.emplace_back();
      shape.before.assign(work.prefix_text).append(d.before).append(work.stem_shape.before);
      shape.from = work.stem_shape.from;
      shape.to = work.stem_shape.to;
      shape.after.assign(work.stem_shape.after).append(d.after);
    }
  }
  file_facts facts = look_up_file(dep, last_slash);
  if (recorder && ((facts.exists && !may_choose(pass)) ||
                   (facts.impossible && !marked_by_this_search(dep))))
    give_up_recording();
  if (facts.impossible) {
    trace(depth, "Rejecting impossible %s dependency `%s'.\n", kind, dep.data());
    c.rule = nullptr;  // not tried in the other pass either
    return false;
  }
  trace(depth, "Trying %s dependency `%s'.\n", kind, dep.data());
  // A file is not made from itself: a name this chain is already looking
  // for is no dependency of it (else the chain would be a loop).
  if (in_chain(dep, level)) {
    if (recorder) give_up_recording();
    work.cut_short = true;
    return false;
  }

  // A pattern whose directory was missing at start-up is looked for all the
  // same: the makefile may name the file as a target there, or commands may
  // have made the directory since (the cache knows a missing directory
  // without asking the system).
  if (facts.exists || find_file(dep)) {
    if (recorder && !may_choose(pass)) give_up_recording();
    work.found_some = true;
    result.found.emplace_back(dep);
    return true;
  }
  if (found_along_search_paths(dep)) return true;
  if (pass == 0) return false;

  // A search that fails leaves its record as it found it, so the scratch
  // record stays clear until a success takes it.
  if (!scratch) scratch.reset(new file_node);
  scratch->name = dep;
  trace(depth, "Looking for a rule with %s file `%s'.\n", "intermediate", dep.data());
  if (recorder) storage_for(level + 1).shape = recorder->lookups[lookup];
  if (!search_pattern_rules(scratch.get(), depth + 1, level + 1)) {
    if (storage_for(level + 1).cut_short) {
      work.cut_short = true;
    } else {
      mark_file_impossible(dep);
      if (recorder) {
        recorder->marks.push_back(recorder->lookups[lookup]);
        recorder->marked.emplace_back(dep);
      }
    }
    return false;
  }
  if (recorder) give_up_recording();
  // The recursive search left the matched target pattern in the name.
  std::string pattern = std::move(scratch->name);
  scratch->name = dep;
  result.made.push_back({result.found.size(), std::move(scratch), std::move(pattern)});
  result.found.emplace_back(dep);
  return true;
}

bool search_call::try_candidate(candidate& c, unsigned pass) {
  pattern_rule* rule = c.rule;
  rule->being_tried = true;
  std::string_view stem = stem_of(c);
  trace(depth, "Trying pattern rule with stem `%.*s'.\n", int(stem.size()), stem.data());
  std::size_t first_lookup = 0;
  if (recorder) {
    work.stem_shape =
        part_of(work.shape, c.stem_start, name.size() - c.stem_start - c.stem_length);
    work.prefix_text.clear();
    if (recorder && c.split) work.prefix_text = head_of(work.shape, dir_length);
    first_lookup = recorder->lookups.size();
  }
  result.clear();
  work.found_some = false;
  bool all_found = true;
  for (std::size_t i = 0; i < c.deps->size() && all_found; ++i)
    all_found = try_dependency(c, (*c.deps)[i], stem, pass);
  rule->being_tried = false;
  if (recorder && may_choose(pass)) {
    if (all_found) {
      recorder->found = true;
      recorder->chosen = {rule, c.target, c.split, work.stem_shape.from, work.stem_shape.to};
      recorder->found_from = first_lookup;
    } else if (work.found_some) {
      give_up_recording();  // a failing candidate with a name found
    }
  }
  if (!all_found) result.clear();
  return all_found;
}

// The record of an intermediate file, entered in the file table with what
// the recursive search found for it.
void install_intermediate(loose_record record, const std::string& pattern) {
  file_node* f = find_or_add_file(record->name);
  f->dependencies = record->dependencies;
  f->commands = record->commands;
  f->pattern_stem = record->pattern_stem;
  // The rule's other targets are made with it, wherever in a chain it runs.
  f->also_makes = record->also_makes;
  record->dependencies = record->also_makes = nullptr;
  record->pattern_stem = nullptr;
  if (const file_node* p = find_file(pattern); p && p->is_precious) f->is_precious = true;
  f->is_intermediate = true;
  f->implicit_searched = true;
  for (dep_link* d = f->dependencies; d; d = d->next) {
    if (d->dep_name.empty()) continue;
    d->dep_file = find_or_add_file(d->dep_name);
    d->dep_name.clear();
    // Found by a terminal rule: nothing is searched for it again.
    if (d->found_by_terminal_rule) d->dep_file->implicit_searched = true;
    d->found_by_terminal_rule = false;
  }
}

void search_call::install(const candidate& c) {
  const pattern_rule* rule = c.rule;
  std::string_view stem = stem_of(c);
  if (level > 0) file->name = rule->target_patterns[c.target];

  std::size_t next_made = result.made.size();
  for (std::size_t k = result.found.size(); k-- > 0;) {
    bool made = next_made > 0 && result.made[next_made - 1].slot == k;
    if (made) {
      trial_result::made_file& m = result.made[--next_made];
      install_intermediate(std::move(m.record), m.pattern);
    }
    dep_link* d = new dep_link;
    // Slot k was found for the rule's k-th dependency pattern.
    const dep_link* pattern = (*c.deps)[k].link;
    d->order_only = pattern->order_only;
    d->wait_before = pattern->wait_before;
    if (level == 0)
      d->dep_file = find_or_add_file(result.found[k]);
    else
      d->dep_name = result.found[k];
    if (!made && rule->is_terminal) {
      if (d->dep_file)
        d->dep_file->implicit_searched = true;
      else
        d->found_by_terminal_rule = true;
    }
    d->next = file->dependencies;
    file->dependencies = d;
  }

  std::string_view prefix = c.split ? std::string_view(name).substr(0, dir_length) : "";
  if (prefix.empty()) {
    file->pattern_stem = keep_stem(stem);
  } else {
    std::string& whole = work.path;
    whole.assign(prefix).append(stem);
    file->pattern_stem = keep_stem(whole);
  }
  file->commands = rule->script;

  for (std::size_t j = 0; j < rule->target_patterns.size(); ++j) {
    if (j == c.target) continue;
    const std::string& t = rule->target_patterns[j];
    std::size_t tail = rule->target_tails[j];
    // A split match makes its other targets in the same directory.
    std::string other(prefix);
    other.append(t, 0, tail - 1).append(stem).append(t, tail);
    dep_link* d = new dep_link;
    d->dep_file = find_or_add_file(other);
    d->next = file->also_makes;
    file->also_makes = d;
  }
}

// The candidate the memo says the walk reaches, tried and installed as the
// walk would.
bool search_call::try_chosen(const found_candidate& chosen) {
  std::size_t stem_length = name.size() - chosen.stem_from - chosen.stem_to;
  candidate c{&target_lists.deps_of(chosen.rule), chosen.rule, chosen.target, chosen.split,
              chosen.stem_from, stem_length};
  if (!try_candidate(c, 0)) return false;
  install(c);
  return true;
}

search_recording the_recording;

// Records the search at level 0 while it is under way, and gives the memo a
// search that failed.
class recording_scope {
 public:
  recording_scope() = default;
  recording_scope(const recording_scope&) = delete;
  recording_scope& operator=(const recording_scope&) = delete;
  void start(std::string_view name, std::size_t dir_length, unsigned list_id) {
    the_recording.start(name, dir_length, list_id);
    recorder = &the_recording;
    active_ = true;
  }
  // The memo was asked about the search (and may learn how it ends).
  void asked() { asked_ = true; }
  void failed() {
    if (!asked_) return;
    note_search_outcome(false);
    if (active_ && the_recording.usable) remember_search(the_recording);
    asked_ = false;
  }
  void found() {
    if (!asked_ || !active_ || !the_recording.usable || !the_recording.found) return;
    recorder = nullptr;
    remember_search(the_recording);
    asked_ = false;
  }
  ~recording_scope() {
    if (asked_) note_search_outcome(true);
    if (active_) recorder = nullptr;
  }

 private:
  bool asked_ = false;
  bool active_ = false;
};

bool search_pattern_rules(file_node* file, unsigned depth, unsigned level) {
  search_call call{file, depth, level, storage_for(level)};
  call.name = file->name;
  call.dir_length = directory_prefix_length(call.name);
  call.name_has_slash = call.dir_length > 0 || call.name.find('/') != std::string::npos;
  recording_scope recording;
  if (level == 0 && search_memo_applies()) {
    unsigned list_id = target_lists.for_name(call.name, 0).id;
    bool record = false;
    found_candidate chosen;
    switch (replay_search(call.name, call.dir_length, list_id, record, chosen)) {
      case memo_answer::failed:
        return false;
      case memo_answer::reaches:
        if (call.try_chosen(chosen)) return true;
        break;  // its dependencies are not as they were
      case memo_answer::none:
        break;
    }
    recording.asked();
    if (record) {
      recording.start(call.name, call.dir_length, list_id);
      call.work.shape = name_shape{};
    }
  }
  if (recorder) {
    // The directory prefix must not hang on the bytes the memo lets vary.
    const name_shape& shape = call.work.shape;
    if (call.dir_length > 0 && call.dir_length > call.name.size() - shape.after.size())
      give_up_recording();
    else if (call.dir_length > 0)
      note_front(shape, call.dir_length);
    else if (call.name_has_slash)
      give_up_recording();
  }
  candidate_walk walk(call.name, call.dir_length, depth, level, call.work.specific_stems,
                      recorder ? &call.work.shape : nullptr);
  call.work.cut_short = walk.avoided_match();

  // Pass 0 without intermediate files, on each candidate as it is made;
  // pass 1 with them, on those pass 0 left (not the terminal rules).
  call.candidates.clear();
  for (candidate c; walk.next(c);) {
    call.candidates.push_back(c);
    candidate& tried = call.candidates.back();
    if (!call.try_candidate(tried, 0)) continue;
    call.install(tried);
    recording.found();
    return true;
  }
  for (candidate& c : call.candidates) {
    if (!c.rule || c.rule->is_terminal) continue;
    if (!call.try_candidate(c, 1)) continue;
    call.install(c);
    return true;
  }
  recording.failed();
  return false;
}

}  // namespace

bool find_implicit_rule(file_node* file, unsigned depth) {
  trace(depth, "Looking for an implicit rule for `%s'.\n", file->name.c_str());
  // Without pattern rules (-r, or a makefile that cleared them) there is
  // nothing to try: spared the setting up, every file of such a run would
  // pay for.
  if (!pattern_rules.rule_list_head) return false;
  return search_pattern_rules(file, depth, 0);
}
