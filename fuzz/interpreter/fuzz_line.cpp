// Fuzzes the line language: '%' expansion, the split into a pipe's commands
// and redirections, and the word splitting the commands use. Besides the
// sanitizers, it checks the properties the callers rely on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "interpreter/builtins.h"
#include "interpreter/line_parser.h"

namespace {

// The fixed variables an input can name: a value with a blank, one that looks like a parameter
// reference, a lone unbalanced quote and an empty one. Names are matched by exact case, and null
// means undefined, which is distinct from the empty E.
const char* lookup(const std::string& name) {
  if (name == "A") return "a b";
  if (name == "P") return "%1";
  if (name == "Q") return "\"";
  if (name == "E") return "";
  return nullptr;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// Each quote flips the state, so an unclosed one shields the rest of the text: in a"b>c the '>'
// counts as quoted.
bool has_unquoted(std::string_view text, std::string_view chars) {
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && chars.find(c) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The low bit of the first byte picks batch or typed mode and the rest is the line, so a
  // one-byte input tests the empty line.
  bool in_batch = data[0] & 1;
  std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> params{"x.bat", "one", "\"t w o\"", "", "%2"};
  percent_context context{lookup, in_batch ? &params : nullptr};
  std::string expanded = expand_percents(line, context);
  if (line.find('%') == std::string_view::npos) check(expanded == line, "no '%': expansion is the identity");

  parsed_line parsed = parse_line(expanded);
  check(!parsed.commands.empty(), "a line gives at least one command");
  if (parsed.ok) {
    for (const command_part& part : parsed.commands) {
      check(trim_blanks(part.text) == part.text, "command text is trimmed");
      check(!has_unquoted(part.text, "<>|"), "no unquoted metacharacter left in a command");
      for (const redirection& r : part.redirections) check(!r.target.empty(), "a redirection has a target");
    }
  }

  // This also runs when the parse was refused, so the split has to hold for those parts too.
  for (const command_part& part : parsed.commands) {
    command_words words = split_command_name(part.text);
    std::string_view rest = trim_blanks(part.text);
    // Addresses are compared, not characters: name and args must be views into part.text, never
    // copies.
    check(words.name.data() == rest.data() || rest.empty(), "the name starts the command");
    check(words.args.data() + words.args.size() == part.text.data() + part.text.size(), "args run to the end");
    std::size_t length = 0;
    if (const builtin_command* b = find_builtin(words.name, length)) check(length <= words.name.size() && b, "name length");
  }

  for (const std::string& word : split_batch_arguments(expanded)) {
    check(!word.empty(), "batch arguments are never empty");
    // Separators inside quotes are allowed, so a";"b is a valid single word.
    check(!has_unquoted(word, " \t,;="), "no unquoted separator in a batch argument");
  }
  std::string stripped = strip_quotes(expanded);
  check(stripped.find('"') == std::string::npos, "strip_quotes removes every quote");
  return 0;
}
