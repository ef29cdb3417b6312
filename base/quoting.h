// Backslash quoting in makefile text: finding a character that no backslash
// quotes. The search edits the text in place, removing the backslashes that
// quoted something, so that the text afterwards reads as the user meant it:
// "a\ b" keeps a blank inside one name and "\\#" leaves one backslash before
// a comment.
#pragma once

#include <cstddef>
#include <string>

// First unquoted occurrence of `c` (or, with `blank_stops`, of `c`, a space or
// a tab) in the NUL-terminated `text`, or nullptr. For a run of n backslashes
// before a candidate, n/2 (rounded up) are removed, so n/2 (rounded down)
// stay; an odd run quoted the candidate and the search goes on after it.
char* find_unquoted(char* text, char c, bool blank_stops);

// `find_unquoted` for '%' without blank stops.
char* find_unquoted_percent(char* text);

// The same over a std::string from offset `from`: the text shrinks by the
// backslashes removed. Gives the offset found, or std::string::npos.
std::size_t find_unquoted(std::string& text, std::size_t from, char c, bool blank_stops);
std::size_t find_unquoted_percent(std::string& text);
