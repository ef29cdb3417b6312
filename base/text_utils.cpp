/*
 * Scans text in place and builds normalised or joined copies. Words come back as pointers or views
 * into the caller's own text, so that text must outlive them. Both `next_word` forms skip blanks,
 * run to the next blank and keep their position in the caller's cursor or view, so repeated calls
 * walk the list.
 */
#include "base/text_utils.h"

#include <cstdio>
#include <cstring>

const char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return p;
}

const char* token_end(const char* p) {
  while (*p && !is_blank(*p)) ++p;
  return p;
}

const char* find_char_in_range(const char* start, const char* limit, char c) {
  if (start >= limit) return nullptr;
  return static_cast<const char*>(std::memchr(start, c, size_t(limit - start)));
}

const char* next_word(const char** cursor, std::size_t* length) {
  const char* p = skip_blanks(*cursor);
  if (*p == '\0') return nullptr;
  const char* end = token_end(p);
  *cursor = end;
  if (length) *length = size_t(end - p);
  return p;
}

std::string_view next_word(std::string_view& rest) {
  size_t i = 0;
  while (i < rest.size() && is_blank(rest[i])) ++i;
  size_t j = i;
  while (j < rest.size() && !is_blank(rest[j])) ++j;
  // Taken before `rest` moves, since `i` and `j` count from its old start. With only blanks left,
  // both equal the size and the word is empty.
  std::string_view word = rest.substr(i, j - i);
  rest.remove_prefix(j);
  return word;
}

std::size_t find_substring(std::string_view text, std::string_view pattern) {
  return text.find(pattern);
}

int compare_words(const char* a, const char* b) {
  // As signed values, a first byte of 0xC3 is -61 and sorts before 'a' (97). `strcmp` compares
  // unsigned, so after an equal first byte the same 0xC3 sorts after 'a'.
  if (*a != *b) return int(static_cast<signed char>(*a)) - int(static_cast<signed char>(*b));
  return std::strcmp(a, b);
}

std::string join3(std::string_view a, std::string_view b, std::string_view c) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

void print_indent(unsigned count) {
  for (unsigned i = 0; i < count; ++i) std::fputc(' ', stdout);
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// One component under the DOS 8.3 rules.
void append_dos_component(std::string& out, std::string_view comp) {
  if (comp == "." || comp == "..") {
    out.append(comp);
    return;
  }
  // Characters past a limit are kept with their case, not cut: "LONGFILENAME.TEXT" becomes
  // "longfileNAME.texT".
  int count = 0;  // 0..8 in the name part, 10..13 in the extension
  for (char c : comp) {
    if (count < 10) {
      if (c == '.') {
        out += '.';
        // Jumping to 10 enters the extension however short the name was, so three more characters
        // reach 13.
        count = 10;
      } else if (count < 8) {
        out += lower(c);
        ++count;
      } else {
        out += c;
      }
    } else {
      // The '-' uses up one of the three places: "A.B.C" gives "a.b-c".
      char e = (c == '.') ? '-' : c;
      if (count < 13) {
        out += lower(e);
        ++count;
      } else {
        out += e;
      }
    }
  }
}

}  // namespace

std::string canonical_path(std::string_view source, path_policy policy) {
  std::string out;
  // Enough for any result, as no input byte yields more than one output byte.
  out.reserve(source.size());
  size_t i = 0;
  while (i < source.size()) {
    if (is_separator(source[i])) {
      // A separator is written after a non-empty component or at the very start.
      if (out.empty() || out.back() != '/') out += '/';
      ++i;
      continue;
    }
    size_t j = i;
    while (j < source.size() && !is_separator(source[j])) ++j;
    std::string_view comp = source.substr(i, j - i);
    if (policy == path_policy::dos_names)
      append_dos_component(out, comp);
    else
      out.append(comp);
    i = j;
  }
  return out;
}
