#include "base/quoting.h"

#include <cstring>

namespace {

bool stops_at(char here, char c, bool blank_stops) {
  return here == c || (blank_stops && (here == ' ' || here == '\t'));
}

// The next candidate at or after `p`: the library scanners are much faster
// than a byte loop over long rule lines.
char* next_candidate(char* p, char c, bool blank_stops) {
  if (blank_stops) {
    const char set[] = {' ', '\t', c, '\0'};
    return p + std::strcspn(p, set);
  }
  return c ? ::strchrnul(p, c) : p + std::strlen(p);
}

}  // namespace

char* find_unquoted(char* text, char c, bool blank_stops) {
  char* p = text;
  for (;;) {
    p = next_candidate(p, c, blank_stops);
    if (!*p) return nullptr;
    if (p == text || p[-1] != '\\') return p;

    char* run = p;
    while (run > text && run[-1] == '\\') --run;
    std::size_t n = std::size_t(p - run);
    // Keep n/2 backslashes: move the candidate and what follows left.
    std::size_t removed = (n + 1) / 2;
    std::memmove(p - removed, p, std::strlen(p) + 1);
    p -= removed;
    if (n % 2 == 0) return p;
    ++p;  // quoted: it stays, and the search goes on after it
  }
}

char* find_unquoted_percent(char* text) { return find_unquoted(text, '%', false); }

std::size_t find_unquoted(std::string& text, std::size_t from, char c, bool blank_stops) {
  std::size_t p = from;
  for (;;) {
    while (p < text.size() && !stops_at(text[p], c, blank_stops)) ++p;
    if (p >= text.size()) return std::string::npos;
    if (p == from || text[p - 1] != '\\') return p;

    std::size_t run = p;
    while (run > from && text[run - 1] == '\\') --run;
    std::size_t n = p - run;
    std::size_t removed = (n + 1) / 2;
    text.erase(p - removed, removed);
    p -= removed;
    if (n % 2 == 0) return p;
    ++p;
  }
}

std::size_t find_unquoted_percent(std::string& text) { return find_unquoted(text, 0, '%', false); }
