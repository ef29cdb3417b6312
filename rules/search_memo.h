// The memo of failed implicit rule searches. A name without a rule (a
// header, a source) costs a whole search: some hundred candidates, a dozen
// searches for intermediate files, every name unknown, and a dozen names
// marked impossible. Names of one directory mostly fail in exactly the same
// way, so the memo keeps what one such search did, as a function of the name,
// and proves for the next name that its search would do the same: the rules
// look only at the ends of the name, which agree; every name the search
// would look up is unknown to the directory cache and the file table; no two
// of those names can be the same name. The impossible marks are then made
// as one stem of a family (see `impossible_family`), which the lookups and
// the printout read as the names themselves. What cannot be proved is
// searched in full.
//
// The search records itself as it runs (`search_recording`); the memo learns
// from a recording whose search failed. Never under --debug, whose trace
// needs the search itself, nor with search paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A name the search built from the name N it was asked for at level 0:
// `before` + N[from, |N| - to) + `after`.
struct name_shape {
  std::string before;
  std::size_t from = 0;
  std::size_t to = 0;
  std::string after;
};

// What one search at level 0 did, as far as the memo needs it. `front` and
// `back` say how far from the start and from the end of N the search read
// bytes or cut the name; the bytes in between decided nothing.
struct search_recording {
  std::string name;
  std::size_t dir_length = 0;  // the name's directory prefix
  unsigned list_id = 0;        // the rules a name of its ending matches
  std::size_t front = 0;
  std::size_t back = 0;
  // The lengths of N for which every comparison of lengths the search made
  // comes out as it did.
  std::size_t min_length = 0;
  std::size_t max_length = 0;
  // False once the search did something the memo cannot replay: it found a
  // name, met its own name again, or made an intermediate file.
  bool usable = true;
  std::vector<name_shape> lookups;  // every name looked up, in order
  std::vector<name_shape> marks;    // the names marked impossible
  std::vector<std::string> marked;  // the same, as names

  void start(std::string_view searched, std::size_t dir_prefix, unsigned list);
};

// Whether the memo may answer and learn now: no trace, no search paths.
bool search_memo_applies();

// True when a search remembered for names like `name` proves that the
// search of `name` fails the same way; its impossible marks are made. Else
// `record` tells whether the memo would learn from the search: not where
// room is used up, nor where searches have only found rules so far.
bool replay_failed_search(std::string_view name, std::size_t dir_length, unsigned list_id,
                          bool& record);

// How the search last asked about ended, when not replayed.
void note_search_outcome(bool found);

// Learns from a search at level 0 that failed.
void remember_failed_search(const search_recording& r);

// Forgets everything learned (tests).
void reset_search_memo();
