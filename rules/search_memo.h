// The memo of implicit rule searches. A name without a rule (a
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
// A search whose candidates failed up to one that found every dependency at
// once (an object with its source) is remembered too: for a name of the same
// shape whose failing candidates' names are all unknown, the memo gives the
// candidate that succeeded, which the search then tries and installs as it
// would have; if that trial fails, the name is searched in full.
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

struct pattern_rule;

// The candidate a search chose without intermediate files, as a function of
// the searched name N: the stem is N[stem_from, |N| - stem_to).
struct found_candidate {
  pattern_rule* rule = nullptr;
  std::size_t target = 0;
  bool split = false;
  std::size_t stem_from = 0;
  std::size_t stem_to = 0;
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
  // name for a candidate that failed, met its own name again, or made an
  // intermediate file.
  bool usable = true;
  bool found = false;      // a candidate found all its dependencies
  found_candidate chosen;  // that candidate
  std::size_t found_from = 0;  // its first lookup; those before failed
  std::vector<name_shape> lookups;  // every name looked up, in order
  std::vector<name_shape> marks;    // the names marked impossible
  std::vector<std::string> marked;  // the same, as names

  void start(std::string_view searched, std::size_t dir_prefix, unsigned list);
};

// Whether the memo may answer and learn now: no trace, no search paths.
bool search_memo_applies();

// What the memo proves for a name: nothing, that its search fails as a
// remembered one did (its impossible marks are then made), or that its
// search reaches the candidate `chosen` with every candidate before it
// failing and nothing done (the search tries it; it succeeds where its
// dependencies are as they were).
enum class memo_answer { none, failed, reaches };

// The memo's answer for `name`; with `none`, `record` tells whether the memo
// would learn from the search: not where room is used up, nor where
// searches have found rules it could not learn from.
memo_answer replay_search(std::string_view name, std::size_t dir_length, unsigned list_id,
                          bool& record, found_candidate& chosen);

// How the search last asked about ended, when the memo did not learn it.
void note_search_outcome(bool found);

// Learns from a search at level 0 that failed, or that found its rule
// without intermediate files (`r.found`).
void remember_search(const search_recording& r);

// How many searches the memo answered since it last forgot (tests).
struct memo_answers {
  std::size_t failed = 0;
  std::size_t reached = 0;
};
memo_answers search_memo_answers();

// Forgets everything learned (tests).
void reset_search_memo();
