#include "language/functions.h"
#include "language/name_list.h"


#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_set>
#include <vector>

#include "base/messages.h"
#include "base/text_utils.h"
#include "base/quoting.h"
#include "language/shell_command.h"
#include "language/variables.h"
#include "base/dir_cache.h"

namespace {

// Words are written one after another, each followed by a space; `finish`
// takes the last space back.
struct word_writer {
  // The position after the last write. Callers may append to it directly to build a word in
  // pieces, but must close the word with `word`.
  output_pos o;
  bool wrote = false;
  void word(std::string_view w) {
    o = append_output(o, w);
    o = append_output(o, " ");
    wrote = true;
  }
  // The last space stays in the buffer just past the returned position, where the next append
  // overwrites it. `wrote` records calls, not lengths, so an empty word still counts and keeps its
  // separator.
  output_pos finish() const { return wrote ? o - 1 : o; }
};

template <typename F>
void for_each_word(std::string_view text, F&& f) {
  // `next_word` shortens the local view it is given, so the caller's text is unchanged. The words
  // are views of that text and may be kept as long as it lives.
  for (std::string_view w = next_word(text); !w.empty(); w = next_word(text)) f(w);
}

// The '%' of `text`, unquoting into `storage` only when a backslash is
// present (the usual pattern has none and is used in place).
std::size_t locate(std::string_view& text, std::string& storage) {
  if (text.find('\\') == std::string_view::npos) {
    std::size_t at = text.find('%');
    return at == std::string_view::npos ? no_percent : at;
  }
  // From here on `text` views `storage`, so the caller must keep `storage` alive and unchanged for
  // as long as it uses the pattern.
  storage.assign(text);
  std::size_t at = unquote_percent(storage);
  text = storage;
  return at;
}

}  // namespace

std::size_t unquote_percent(std::string& text) {
  // The search result is returned as it is, which works only while both "not found" values are
  // equal.
  static_assert(no_percent == std::string::npos);
  return find_unquoted_percent(text);
}

output_pos replace_substring(output_pos o, std::string_view text, std::string_view from,
                             std::string_view to, bool whole_words, bool word_ends) {
  // An empty `from` with no word condition matches once, at the end: "ab" with `to` "x" gives
  // "abx", and an empty text gives just `to`.
  if (from.empty() && !whole_words && !word_ends) {
    o = append_output(o, text);
    return append_output(o, to);
  }
  // `i` is the start of the text not yet copied. Gaps between occurrences are copied as they
  // stand, so the original spacing survives.
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at;
    // With `word_ends`, "a b" and `to` ".c" give "a.c b.c". With `whole_words` an empty match does
    // not start at a word's beginning, so it is struck and the text stays as it was.
    if (from.empty()) {
      // The occurrence is the end of the next word; trailing blanks hold none.
      at = i;
      while (at < text.size() && is_blank(text[at])) ++at;
      if (at == text.size()) break;
      while (at < text.size() && !is_blank(text[at])) ++at;
    } else {
      at = text.find(from, i);
      if (at == std::string_view::npos) break;
    }
    o = append_output(o, text.substr(i, at - i));
    std::size_t after = at + from.size();
    bool ends_word = after == text.size() || is_blank(text[after]);
    // The character before is checked against the whole text, so a struck
    // occurrence cannot make the next one look like the start of a word.
    bool starts_word = at == 0 || is_blank(text[at - 1]);
    // For `word_ends`, ".c" to ".o" turns "x.c.c y.c" into "x.c.o y.o": the first ".c" is followed
    // by a dot, so it is written back unchanged.
    bool struck = (whole_words && (!starts_word || !ends_word)) || (word_ends && !ends_word);
    o = append_output(o, struck ? from : to);
    i = after;
  }
  // What follows the last occurrence, or the whole text when there was none.
  if (i < text.size()) o = append_output(o, text.substr(i));
  return o;
}

output_pos replace_by_pattern(output_pos o, std::string_view text, std::string_view pattern,
                              std::string_view replacement, std::size_t pattern_percent,
                              std::size_t replacement_percent) {
  std::string pattern_storage, replacement_storage;
  // Caller-supplied positions skip the search and the unquoting, so such a pattern or replacement
  // must already be unquoted.
  if (replacement_percent == locate_percent)
    replacement_percent = locate(replacement, replacement_storage);
  if (pattern_percent == locate_percent) pattern_percent = locate(pattern, pattern_storage);
  // Without '%' the pattern must equal a whole word, and a '%' in the replacement is ordinary
  // text. This path keeps the spacing of `text`, while the one below joins words with single
  // spaces.
  if (pattern_percent == no_percent)
    return replace_substring(o, text, pattern, replacement, true, false);

  // For "%.c" and "%.o" the prefix is empty and the suffix ".c", so "foo.c" leaves the stem "foo"
  // and becomes "foo.o".
  std::string_view prefix = pattern.substr(0, pattern_percent);
  std::string_view suffix = pattern.substr(pattern_percent + 1);
  bool replacement_has_percent = replacement_percent != no_percent;
  std::string_view before =
      replacement.substr(0, replacement_has_percent ? replacement_percent : replacement.size());
  std::string_view after =
      replacement_has_percent ? replacement.substr(replacement_percent + 1) : std::string_view();

  bool spaced = false;
  for_each_word(text, [&](std::string_view w) {
    // The length test stops prefix and suffix from sharing characters: "a" does not match "a%a",
    // and the stem length below cannot wrap around.
    bool fails =
        w.size() < prefix.size() + suffix.size() || !w.starts_with(prefix) || !w.ends_with(suffix);
    if (fails) {
      o = append_output(o, w);
    } else {
      o = append_output(o, before);
      if (replacement_has_percent) {
        o = append_output(o, w.substr(prefix.size(), w.size() - prefix.size() - suffix.size()));
        o = append_output(o, after);
      }
    }
    // A matching word replaced by an empty text without '%' vanishes together with its space, so
    // no double blanks are left.
    if (fails || !before.empty() || replacement_has_percent) {
      o = append_output(o, " ");
      spaced = true;
    }
  });
  return spaced ? o - 1 : o;
}

std::string replace_by_pattern_to_new(std::string_view text, std::string_view pattern,
                                      std::string_view replacement, std::size_t pattern_percent,
                                      std::size_t replacement_percent) {
  // The shared buffer is set aside so that this can run in the middle of an expansion without
  // overwriting its output.
  std::string saved = std::move(expansion_buffer.text);
  // A moved-from string has no defined content; an empty one makes `reset_output` allocate afresh.
  expansion_buffer.text = std::string();
  output_pos end = replace_by_pattern(reset_output(), text, pattern, replacement, pattern_percent,
                                      replacement_percent);
  // The result is copied out before the saved buffer returns, because the view points into the
  // temporary one.
  std::string result(output_text(0, end));
  expansion_buffer.text = std::move(saved);
  return result;
}

bool matches_pattern(std::string_view pattern, std::size_t percent, std::string_view word) {
  std::string storage;
  // A caller testing many words passes the position it found once, together with the unquoted
  // pattern.
  if (percent == locate_percent) percent = locate(pattern, storage);
  if (percent == no_percent) return pattern == word;
  std::string_view prefix = pattern.substr(0, percent);
  std::string_view suffix = pattern.substr(percent + 1);
  // The length test comes first, as prefix and suffix may not overlap within the word.
  return word.size() >= prefix.size() + suffix.size() && word.starts_with(prefix) &&
         word.ends_with(suffix);
}

namespace {

// The end of the argument that starts at `a`: the first ',' outside
// nested brackets of the call's own kind, or `end`.
const char* argument_end(const char* a, const char* end, char open, char close) {
  int depth = 0;
  for (; a < end; ++a) {
    if (*a == open)
      ++depth;
    else if (*a == close)
      --depth;
    else if (*a == ',' && depth <= 0)
      break;
  }
  return a;
}

// The arguments of one call: as written, and expanded for those the
// function takes expanded. `given` counts the arguments written (a function
// with optional ones may have fewer than its most).
struct call_arguments {
  std::string_view raw[3];
  std::string owned[3];
  std::string_view text[3];
  unsigned given = 0;
  char open = '(';
  char close = ')';
  void expand(unsigned i) {
    if (raw[i].find('$') == std::string_view::npos) {
      text[i] = raw[i];
    } else {
      owned[i] = expand_to_new(raw[i]);
      text[i] = owned[i];
    }
  }
};

output_pos strip_words(output_pos o, std::string_view text) {
  word_writer out{o};
  for_each_word(text, [&](std::string_view w) { out.word(w); });
  return out.finish();
}

output_pos filter_words(output_pos o, std::string_view patterns, std::string_view text,
                        bool keep_matching) {
  std::vector<std::string_view> words;
  for_each_word(text, [&](std::string_view w) { words.push_back(w); });
  // With no words there is nothing to keep, so the patterns are not looked at.
  if (words.empty()) return o;
  std::vector<bool> marked(words.size(), false);
  // Patterns without '%' are tested through a set, so long pattern lists
  // against long word lists stay linear.
  std::unordered_set<std::string_view> exact;
  std::deque<std::string> storage;  // stable: `exact` views into it
  for_each_word(patterns, [&](std::string_view pattern) {
    // Each pattern gets its own storage, because `exact` may hold a view of the unquoted form
    // after this call ends.
    storage.emplace_back();
    std::size_t percent = locate(pattern, storage.back());
    if (percent == no_percent) {
      exact.insert(pattern);
      return;
    }
    // A pattern with '%' has to be tried against each word not marked yet; marking rather than
    // writing here keeps the output in list order.
    for (std::size_t i = 0; i < words.size(); ++i)
      if (!marked[i] && matches_pattern(pattern, percent, words[i])) marked[i] = true;
  });
  word_writer out{o};
  for (std::size_t i = 0; i < words.size(); ++i) {
    bool match = marked[i] || (!exact.empty() && exact.count(words[i]));
    // Duplicates stay: filtering "a b a" by "a" gives "a a". With no patterns, filter gives
    // nothing and filter-out gives all the words.
    if (match == keep_matching) out.word(words[i]);
  }
  return out.finish();
}

// compare_words on views: first bytes as signed 8-bit values, then bytes.
bool word_before(std::string_view a, std::string_view b) {
  // Both words must be non-empty, as those from `for_each_word` are. A first byte of 0x80 or more
  // counts as negative and sorts before ASCII; later bytes compare as unsigned.
  if (a[0] != b[0]) return static_cast<signed char>(a[0]) < static_cast<signed char>(b[0]);
  return a.compare(b) < 0;
}

output_pos sort_words(output_pos o, std::string_view list) {
  std::vector<std::string_view> words;
  for_each_word(list, [&](std::string_view w) { words.push_back(w); });
  std::sort(words.begin(), words.end(), word_before);
  word_writer out{o};
  // Equal words are neighbours after sorting and the last of each run is written, so "b a b" gives
  // "a b".
  for (std::size_t i = 0; i < words.size(); ++i)
    if (i + 1 == words.size() || words[i] != words[i + 1]) out.word(words[i]);
  return out.finish();
}

output_pos foreach_words(output_pos o, std::string_view name, std::string_view list,
                         std::string_view body) {
  // The loop variable is set inside a scope of its own, which is closed after the last word so
  // that the setting does not outlast the call.
  open_scope();
  variable_record* v = set_variable(name, "", origin_automatic, false);
  bool any = false;
  for_each_word(list, [&](std::string_view w) {
    // The value is replaced in the record itself, so one `set_variable` serves all rounds.
    v->value.assign(w);
    o = expand_into(o, body);
    // The separator is written even when the body expands to nothing, so the last one can be taken
    // back without looking at the text.
    o = append_output(o, " ");
    any = true;
  });
  close_scope();
  return any ? o - 1 : o;
}

output_pos join_words(output_pos o, std::string_view first, std::string_view second) {
  word_writer out{o};
  for (;;) {
    // Both lists advance together until both are empty; the longer one's extra words stand alone,
    // so "a b" and ".c" give "a.c b".
    std::string_view a = next_word(first), b = next_word(second);
    if (a.empty() && b.empty()) break;
    // The first half is written without a space, and `word` then adds the second half and the
    // separator.
    out.o = append_output(out.o, a);
    out.word(b);
  }
  return out.finish();
}

// The index argument of `word`: digits only, one-origin. Values beyond any
// list saturate (the result is then empty).
std::size_t word_index(std::string_view n) {
  std::size_t value = 0;
  for (char c : n) {
    if (c < '0' || c > '9')
      report_fatal_at_reading("non-numeric first argument to `word' function");
    // The bound leaves room for the largest digit, so the multiplication cannot overflow. Once
    // saturated the value stays at the maximum, while later characters are still checked.
    value = value > (SIZE_MAX - 9) / 10 ? SIZE_MAX : value * 10 + std::size_t(c - '0');
  }
  // An empty argument also arrives here with value 0 and gets this message.
  if (value == 0) report_fatal_at_reading("the `word' function takes a one-origin index argument");
  return value;
}

output_pos nth_word(output_pos o, std::string_view n, std::string_view list) {
  std::size_t index = word_index(n);
  // Index 2 in "a b c" reaches zero at "b"; an index past the end writes nothing.
  for (std::string_view w = next_word(list); !w.empty(); w = next_word(list))
    if (--index == 0) return append_output(o, w);
  return o;
}

// Words mapped one by one: `f` writes what stands for each word.
template <typename F>
output_pos map_words(output_pos o, std::string_view list, F&& f) {
  // `f` may write no word for an item, so the result can have fewer words than the list.
  word_writer out{o};
  for_each_word(list, [&](std::string_view w) { f(out, w); });
  return out.finish();
}

// Whether an expanded condition holds: it is more than blanks.
bool holds(std::string_view text) { return !trim_blanks(text).empty(); }

// $(or ...) and $(and ...): the arguments are expanded in turn only until
// the answer is known. `or` gives the first that holds, `and` the last when
// all hold; either without its surrounding blanks.
output_pos or_and(output_pos o, const call_arguments& a, bool is_or) {
  const char* p = a.raw[0].data();
  const char* end = p + a.raw[0].size();
  std::string value;
  for (;;) {
    const char* e = argument_end(p, end, a.open, a.close);
    value = expand_to_new(std::string_view(p, std::size_t(e - p)));
    bool last = e == end;
    if (holds(value) == is_or || last) break;
    p = e + 1;
  }
  if (!holds(value)) return o;
  return append_output(o, trim_blanks(value));
}

// One built-in function: its name, how many arguments it takes at most (the
// last takes the rest of the call, commas included) and at least, how many
// of them are expanded before the call (the others are handed over as
// written), and what it appends.
struct builtin_function {
  std::string_view name;
  unsigned char arguments;
  unsigned char expanded;
  output_pos (*run)(output_pos o, const call_arguments& a);
  unsigned char minimum = arguments;
};

constexpr builtin_function builtin_functions[] = {
    {"subst", 3, 3,
     [](output_pos o, const call_arguments& a) {
       // The call gives from, to, text, while the helper wants the text first: $(subst ee,EE,feet)
       // gives "fEEt".
       return replace_substring(o, a.text[2], a.text[0], a.text[1], false, false);
     }},
    {"addsuffix", 2, 2,
     [](output_pos o, const call_arguments& a) {
       return map_words(o, a.text[1], [&](word_writer& out, std::string_view w) {
         out.o = append_output(out.o, w);
         out.word(a.text[0]);
       });
     }},
    {"addprefix", 2, 2,
     [](output_pos o, const call_arguments& a) {
       return map_words(o, a.text[1], [&](word_writer& out, std::string_view w) {
         out.o = append_output(out.o, a.text[0]);
         out.word(w);
       });
     }},
    {"dir", 1, 1,
     [](output_pos o, const call_arguments& a) {
       return map_words(o, a.text[0], [](word_writer& out, std::string_view w) {
         // The last slash stays with the directory: "src/a.c b" gives "src/ ./".
         std::size_t slash = w.rfind('/');
         out.word(slash == std::string_view::npos ? std::string_view("./")
                                                  : w.substr(0, slash + 1));
       });
     }},
    {"notdir", 1, 1,
     [](output_pos o, const call_arguments& a) {
       return map_words(o, a.text[0], [](word_writer& out, std::string_view w) {
         // A word ending in a slash gives an empty word, which still gets its separator.
         std::size_t slash = w.rfind('/');
         out.word(slash == std::string_view::npos ? w : w.substr(slash + 1));
       });
     }},
    {"suffix", 1, 1,
     [](output_pos o, const call_arguments& a) {
       return map_words(o, a.text[0], [](word_writer& out, std::string_view w) {
         // The suffix starts at the last dot, and a word without one adds nothing: "a.tar.gz b"
         // gives ".gz".
         if (std::size_t dot = w.rfind('.'); dot != std::string_view::npos) out.word(w.substr(dot));
       });
     }},
    {"basename", 1, 1,
     [](output_pos o, const call_arguments& a) {
       return map_words(o, a.text[0], [](word_writer& out, std::string_view w) {
         // Cut at the last dot, "a.tar.gz" gives "a.tar"; a word without a dot is kept whole.
         std::size_t dot = w.rfind('.');
         out.word(dot == std::string_view::npos ? w : w.substr(0, dot));
       });
     }},
    {"wildcard", 1, 1,
     [](output_pos o, const call_arguments& a) { return append_output(o, glob_words(a.text[0])); }},
    {"firstword", 1, 1,
     [](output_pos o, const call_arguments& a) {
       // A copy, because `next_word` advances the view it is given and the arguments are const.
       std::string_view list = a.text[0];
       return append_output(o, next_word(list));
     }},
    {"word", 2, 2,
     [](output_pos o, const call_arguments& a) { return nth_word(o, a.text[0], a.text[1]); }},
    {"words", 1, 1,
     [](output_pos o, const call_arguments& a) {
       // An empty list still writes a number, "0".
       std::size_t n = 0;
       for_each_word(a.text[0], [&](std::string_view) { ++n; });
       return append_output(o, std::to_string(n));
     }},
    {"findstring", 2, 2,
     [](output_pos o, const call_arguments& a) {
       // An empty search text would be found anywhere, so it is ruled out first; both cases write
       // nothing.
       if (a.text[0].empty() || a.text[1].find(a.text[0]) == std::string_view::npos) return o;
       return append_output(o, a.text[0]);
     }},
    {"strip", 1, 1,
     [](output_pos o, const call_arguments& a) { return strip_words(o, a.text[0]); }},
    {"join", 2, 2,
     [](output_pos o, const call_arguments& a) { return join_words(o, a.text[0], a.text[1]); }},
    {"patsubst", 3, 3,
     [](output_pos o, const call_arguments& a) {
       return replace_by_pattern(o, a.text[2], a.text[0], a.text[1]);
     }},
    {"filter", 2, 2,
     [](output_pos o, const call_arguments& a) {
       return filter_words(o, a.text[0], a.text[1], true);
     }},
    {"filter-out", 2, 2,
     [](output_pos o, const call_arguments& a) {
       return filter_words(o, a.text[0], a.text[1], false);
     }},
    // The body is expanded once per word, with the variable set.
    {"foreach", 3, 2,
     [](output_pos o, const call_arguments& a) {
       return foreach_words(o, a.text[0], a.text[1], a.raw[2]);
     }},
    // Lazy: the condition is expanded, then only the branch it chooses.
    {"if", 3, 0,
     [](output_pos o, const call_arguments& a) {
       if (holds(expand_to_new(a.raw[0]))) return expand_into(o, a.raw[1]);
       return a.given > 2 ? expand_into(o, a.raw[2]) : o;
     },
     2},
    // One raw argument, split and expanded as far as needed.
    {"or", 1, 0, [](output_pos o, const call_arguments& a) { return or_and(o, a, true); }},
    {"and", 1, 0, [](output_pos o, const call_arguments& a) { return or_and(o, a, false); }},
    {"info", 1, 1,
     [](output_pos o, const call_arguments& a) {
       std::fwrite(a.text[0].data(), 1, a.text[0].size(), stdout);
       std::fputc('\n', stdout);
       std::fflush(stdout);
       return o;
     }},
    {"warning", 1, 1,
     [](output_pos o, const call_arguments& a) {
       std::string text(a.text[0]);
       if (reading_file_name)
         report_at_line(reading_file_name, reading_line(), "%s", text.c_str());
       else
         report_error("%s", text.c_str());
       return o;
     }},
    {"error", 1, 1,
     [](output_pos, const call_arguments& a) -> output_pos {
       report_fatal_at_reading("%.*s", int(a.text[0].size()), a.text[0].data());
     }},
    {"sort", 1, 1, [](output_pos o, const call_arguments& a) { return sort_words(o, a.text[0]); }},
    {"origin", 1, 1,
     [](output_pos o, const call_arguments& a) {
       variable_record* v = find_variable(a.text[0]);
       return append_output(o, v ? words_of_origin(v->origin).function : "undefined");
     }},
    // The argument is copied: running the command expands more text.
    {"shell", 1, 1,
     [](output_pos o, const call_arguments& a) {
       return append_output(o, shell_command_value(std::string(a.text[0])));
     }},
};

// Worked out from the table while compiling, so a longer name added there widens the search below
// by itself.
constexpr std::size_t longest_function_name = [] {
  std::size_t longest = 0;
  for (const builtin_function& f : builtin_functions) longest = std::max(longest, f.name.size());
  return longest;
}();

// Splits [arg_start, arg_end) at the commas outside nested parentheses or
// braces (of the call's own kind) into the function's arguments, expands
// those it expands and runs it; *arg_end is the closing character.
output_pos run_builtin_function(output_pos o, const builtin_function& f, const char* arg_start,
                                const char* arg_end) {
  const char close = *arg_end;
  const char open = close == ')' ? '(' : '{';
  call_arguments args;
  args.open = open;
  args.close = close;
  const char* a = arg_start;
  unsigned i = 0;
  for (; i + 1 < f.arguments; ++i) {
    const char* s = argument_end(a, arg_end, open, close);
    if (s >= arg_end) {
      if (i + 1 >= f.minimum) break;  // the optional ones are not written
      report_fatal_at_reading("insufficient arguments to function `%.*s'", int(f.name.size()),
                              f.name.data());
    }
    args.raw[i] = std::string_view(a, std::size_t(s - a));
    a = s + 1;
  }
  args.raw[i] = std::string_view(a, std::size_t(arg_end - a));
  args.given = i + 1;
  for (unsigned k = 0; k < f.expanded; ++k) args.expand(k);
  return f.run(o, args);
}

}  // namespace

bool try_function_call(output_pos& o, const char*& p, const char* end) {
  const char* name = p + 1;
  // A name must be followed by a blank, so only that many characters count,
  // and only the names as long as the run before the first blank.
  std::size_t available = std::min<std::size_t>(longest_function_name + 1, std::size_t(end - name));
  std::size_t length = 0;
  while (length < available && !is_blank(name[length])) ++length;
  if (length == available) return false;
  const builtin_function* found = nullptr;
  for (const builtin_function& f : builtin_functions) {
    if (f.name.size() == length && std::memcmp(name, f.name.data(), length) == 0) {
      found = &f;
      break;
    }
  }
  if (!found) return false;
  const char open = *p;
  const char close = open == '(' ? ')' : '}';
  const char* args = name + found->name.size();
  while (args < end && is_blank(*args)) ++args;
  int depth = 0;
  const char* s = args;
  for (; s < end; ++s) {
    if (*s == open)
      ++depth;
    else if (*s == close && --depth < 0)
      break;
  }
  if (s == end)
    report_fatal_at_reading("unterminated call to function `%.*s': missing `%c'",
                            int(found->name.size()), found->name.data(), close);
  o = run_builtin_function(o, *found, args, s);
  p = s;
  return true;
}
