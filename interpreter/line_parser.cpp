// Expansion and splitting of command.com lines.
#include "interpreter/line_parser.h"

namespace {

// Appends the value of the form starting at line[i] == '%' and returns the
// index after it, or returns i when no form starts there.
std::size_t expand_one(std::string_view line, std::size_t i, const percent_context& context,
                       std::string& out) {
  // Tested before the other forms, so "%%1" gives "%1" and not the value of a parameter.
  if (i + 1 < line.size() && line[i + 1] == '%') {
    out += '%';
    return i + 2;
  }
  // Takes a single digit: "%12" is parameter 1 followed by "2". A number past the end of the list
  // expands to nothing but is still consumed. Without batch_params a digit can begin a variable
  // name instead.
  if (context.batch_params && i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') {
    std::size_t n = std::size_t(line[i + 1] - '0');
    if (n < context.batch_params->size()) out += (*context.batch_params)[n];
    return i + 2;
  }
  std::size_t close = line.find('%', i + 1);
  if (close == std::string_view::npos || close == i + 1) return i;
  std::string_view name = line.substr(i + 1, close - i - 1);
  // A blank inside means the signs don't enclose a name, so "50% of 20%" stays as typed.
  if (name.find_first_of(" \t") != std::string_view::npos) return i;
  // An unknown name, or a missing lookup, leaves nothing in the output, yet the whole form is
  // consumed.
  if (const char* value = context.lookup ? context.lookup(std::string(name)) : nullptr) out += value;
  return close + 1;
}

// Reads a redirection's file name from line[i]: blanks skipped, then up to a
// blank or a metacharacter outside quotes.
std::size_t read_target(std::string_view line, std::size_t i, std::string& target) {
  while (i < line.size() && is_line_blank(line[i])) ++i;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (is_line_blank(c) || c == '<' || c == '>' || c == '|')) break;
    target += c;
  }
  return i;
}

// Pushes the part even when it is blank and resets it for the next command. The result is false if
// it has neither text nor redirections; the caller decides whether that is an error.
bool finish_part(command_part& part, parsed_line& result) {
  part.text = std::string(trim_blanks(part.text));
  bool empty = part.text.empty() && part.redirections.empty();
  result.commands.push_back(std::move(part));
  part = command_part{};
  return !empty;
}

}  // namespace


// Values go straight to the output and are not scanned again, so a '%' inside a value stays
// literal. A '%' that starts no form is copied as it is.
std::string expand_percents(std::string_view line, const percent_context& context) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '%') {
      std::size_t next = expand_one(line, i, context, out);
      if (next != i) {
        i = next;
        continue;
      }
    }
    out += line[i++];
  }
  return out;
}

parsed_line parse_line(std::string_view line) {
  parsed_line result;
  command_part part;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size();) {
    char c = line[i];
    // The quotes stay in the text. An unclosed one makes the rest of the line plain text,
    // including any '|' or '>'.
    if (c == '"') quoted = !quoted;
    if (quoted || (c != '<' && c != '>' && c != '|')) {
      part.text += c;
      ++i;
      continue;
    }
    if (c == '|') {
      if (!finish_part(part, result)) result.ok = false;
      ++i;
      continue;
    }
    redirection r{redirect_kind::input, {}};
    if (c == '>') {
      bool twice = i + 1 < line.size() && line[i + 1] == '>';
      r.kind = twice ? redirect_kind::append : redirect_kind::output;
      i += twice ? 2 : 1;
    } else {
      ++i;
    }
    part.text += ' ';  // "a>b c" keeps "a" and "c" apart
    i = read_target(line, i, r.target);
    if (r.target.empty()) result.ok = false;
    part.redirections.push_back(std::move(r));
  }
  // A blank line is valid and yields one empty command, while "a|" fails because its second
  // command is empty.
  if (!finish_part(part, result) && result.commands.size() > 1) result.ok = false;
  return result;
}

// Both results are views into `text`, which must outlive them. Quotes stay in the name, and the
// arguments keep their leading blank. An empty name means only blanks were left, which ends the
// loop in read_arguments.
command_words split_command_name(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_line_blank(text[i])) ++i;
  std::size_t start = i;
  bool quoted = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    else if (!quoted && is_line_blank(text[i])) break;
  }
  return {text.substr(start, i - start), text.substr(i)};
}

// Runs of separators produce no empty words: a,,"b;c"=d gives a, "b;c" and d, with the quotes
// kept.
std::vector<std::string> split_batch_arguments(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, in_word = false;
  for (char c : text) {
    bool separates = !quoted && (is_line_blank(c) || c == ',' || c == ';' || c == '=');
    if (separates) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    if (c == '"') quoted = !quoted;
    word += c;
    in_word = true;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::string strip_quotes(std::string_view word) {
  std::string out;
  for (char c : word)
    if (c != '"') out += c;
  return out;
}
