// Argument splitting and quoting by the Microsoft C runtime rules.
#include "exec/dos/dos_args.h"

namespace {

bool is_tail_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> split_dos_arguments(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    while (i < n && is_tail_blank(text[i])) ++i;
    // Tested after the blanks are skipped, so trailing blanks add no word; past this point a word
    // is pushed even if it stays empty, as for "".
    if (i == n) break;
    std::string word;
    bool quoted = false;
    // Blanks inside quotes belong to the word, and a stretch still open at the end of the text
    // simply ends there.
    while (i < n && (quoted || !is_tail_blank(text[i]))) {
      char c = text[i];
      if (c == '\\') {
        std::size_t run = 0;
        while (i < n && text[i] == '\\') ++run, ++i;
        // Three backslashes before a quote give one backslash and a literal quote; two give one
        // backslash and leave the quote unread, so the next pass toggles `quoted`.
        if (i < n && text[i] == '"') {
          word.append(run / 2, '\\');
          if (run % 2 == 1) {
            word += '"';
            ++i;
          }
        } else {
          word.append(run, '\\');
        }
        continue;
      }
      if (c == '"' && quoted && i + 1 < n && text[i + 1] == '"') {
        word += '"';  // "" inside quotes: one literal quote, still quoted
        i += 2;
        continue;
      }
      if (c == '"') quoted = !quoted;
      else word += c;
      ++i;
    }
    words.push_back(std::move(word));
  }
  return words;
}

bool needs_dos_quotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
}

std::string quote_dos_argument(std::string_view argument) {
  if (!needs_dos_quotes(argument)) return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes only escape when a quote follows, so only then double them.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows this run, so it is doubled too: with a single backslash there, the
  // split would read that quote as a literal one.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

void append_dos_argument(std::string& tail, std::string_view argument) {
  tail += ' ';
  tail += quote_dos_argument(argument);
}
