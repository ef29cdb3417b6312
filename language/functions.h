// The built-in text functions, $(name arguments) or ${name arguments}, and
// the pattern and substring operations they share with substitution
// references, static pattern rules and pattern search paths.
//
// A word is a maximal run of characters other than space and tab. Results
// go to the shared expansion buffer (language/expand.h) at an output
// position, and each operation gives the position after what it appended.
//
// Expansion and the functions call each other: expansion runs a call it
// meets, and a function expands its arguments (foreach its body, once per
// word) through expansion. That is why both live in this one folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "language/expand.h"

// `p` points at the '(' or '{' after a '$' in [.., end). When a built-in
// function name followed by a blank starts there, evaluates the call,
// appends its result at `o`, leaves `p` on the call's closing character and
// gives true; otherwise gives false and changes nothing.
bool try_function_call(output_pos& o, const char*& p, const char* end);

// Appends `text` with occurrences of `from` replaced by `to`. `whole_words`
// replaces only occurrences that are whole words; `word_ends` only those
// followed by a blank or the end. An empty `from` with a mode on matches each
// word's end; with no mode, `to` is appended to the text.
output_pos replace_substring(output_pos o, std::string_view text, std::string_view from,
                             std::string_view to, bool whole_words, bool word_ends);

// A percent position argument: locate the unquoted '%' here.
inline constexpr std::size_t locate_percent = std::string_view::npos - 1;
// A percent position meaning "the text has no '%'".
inline constexpr std::size_t no_percent = std::string_view::npos;

// Appends the words of `text`, each word that matches `pattern` replaced by
// `replacement` with the stem in place of its '%'. Percent positions are
// given (already located, the text unquoted) or `locate_percent`. A pattern
// without '%' replaces whole words.
output_pos replace_by_pattern(output_pos o, std::string_view text, std::string_view pattern,
                              std::string_view replacement,
                              std::size_t pattern_percent = locate_percent,
                              std::size_t replacement_percent = locate_percent);
// replace_by_pattern into a new string; the shared buffer is unchanged.
std::string replace_by_pattern_to_new(std::string_view text, std::string_view pattern,
                                      std::string_view replacement,
                                      std::size_t pattern_percent = locate_percent,
                                      std::size_t replacement_percent = locate_percent);

// Whether `word` matches `pattern`: with a '%' (given, or located in a copy),
// by prefix and suffix; without one, by equality.
bool matches_pattern(std::string_view pattern, std::size_t percent, std::string_view word);

// The position of the first '%' in `text` not quoted by a backslash, or
// `no_percent`; backslashes that quote a '%' are removed from `text` (of a
// run of n backslashes before a '%', n/2 stay).
std::size_t unquote_percent(std::string& text);
