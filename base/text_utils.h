// Text scanning shared by the makefile language: blank-separated words,
// substring search, the word ordering used for sorting, joining, and the
// normalisation of path names.
//
// Only space and tab separate words; newlines do not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The ASCII lower case of `c`; other bytes unchanged.
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// `text` without leading and trailing blanks.
std::string_view trim_blanks(std::string_view text);

// First position at or after `p` that is neither space nor tab.
const char* skip_blanks(const char* p);
// First position at or after `p` that is a space, a tab or the terminator.
const char* token_end(const char* p);
// First position in [start, limit) holding `c`, or nullptr.
const char* find_char_in_range(const char* start, const char* limit, char c);

// Skips blanks from *cursor; at the end of the text returns nullptr and leaves
// the cursor alone; otherwise moves the cursor to the end of the word, stores
// its length when `length` is given and returns the word's start.
const char* next_word(const char** cursor, std::size_t* length);

// The same over a view: the next word of `rest` (empty at the end), with
// `rest` advanced past it.
std::string_view next_word(std::string_view& rest);

// First occurrence of `pattern` in `text`, or npos.
std::size_t find_substring(std::string_view text, std::string_view pattern);

// The sort order of words: when the first bytes differ, their difference as
// signed 8-bit values; otherwise byte-wise comparison.
int compare_words(const char* a, const char* b);

std::string join3(std::string_view a, std::string_view b, std::string_view c);

// Writes `count` spaces to standard output.
void print_indent(unsigned count);

// How path names are normalised. `posix_names`: '\' becomes '/' and runs of
// separators collapse (a leading one kept); case and dots are kept. The DOS
// policy also applies the 8.3 rules: the first 8 name and 3 extension
// characters lower-cased, a second '.' in an extension written as '-'; the
// components "." and ".." are never changed.
enum class path_policy { posix_names, dos_names };

std::string canonical_path(std::string_view source, path_policy policy = path_policy::posix_names);
