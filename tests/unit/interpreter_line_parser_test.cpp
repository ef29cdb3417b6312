/*
 * Takes the stages of command line parsing one at a time: percent expansion, cutting a line into
 * piped commands with their redirections, and splitting off the command name and batch arguments.
 * Expansion gets variables through the lookup callback and batch parameters through a vector
 * pointer, which is null outside a batch file. The parse results pass through parsed and shown, so
 * one comparison of strings covers a whole pipeline.
 */
#include "interpreter/line_parser.h"

#include <gtest/gtest.h>

#include <map>

namespace {

std::map<std::string, std::string> variables{{"CC", "gcc"}, {"EMPTY", ""}, {"path", "lower"}};

// The result points into the map's own string and stays valid while that entry is unchanged. An
// empty variable gives "" and an unset one null, yet both expand to nothing.
const char* lookup(const std::string& name) {
  auto it = variables.find(name);
  return it == variables.end() ? nullptr : it->second.c_str();
}

// One command of a parsed line in a compact form: "text <in >out >>app".
std::string shown(const command_part& part) {
  std::string out = part.text;
  for (const redirection& r : part.redirections)
    out += std::string(r.kind == redirect_kind::input ? " <" : r.kind == redirect_kind::output ? " >" : " >>") +
           r.target;
  return out;
}

std::vector<std::string> parsed(const char* line) {
  parsed_line p = parse_line(line);
  std::vector<std::string> out;
  // A refused line becomes one marker word, so a test that expects commands fails with a readable
  // difference.
  if (!p.ok) return {"ERROR"};
  for (const command_part& part : p.commands) out.push_back(shown(part));
  return out;
}

}  // namespace

TEST(ExpandPercents, VariablesAndPercentSigns) {
  percent_context context{lookup, nullptr};
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"%CC% -c x.c", "gcc -c x.c"},
      {"[%UNSET%][%EMPTY%]", "[][]"},
      {"100%% sure", "100% sure"},
      {"%path% %PATH%", "lower "},             // names are matched exactly
      {"50% off and 20% on", "50% off and 20% on"},  // a blank: no variable
      {"for %v in (a) do echo %v", "for %v in (a) do echo %v"},
      {"trailing %", "trailing %"},
      {"%1 %0", "%1 %0"},                      // no parameters outside a batch file
      {"%%CC%%", "%CC%"},
  };
  for (auto& c : cases) EXPECT_EQ(expand_percents(c.in, context), c.out) << c.in;
}

TEST(ExpandPercents, BatchParameters) {
  std::vector<std::string> params{"run.bat", "one", "two"};
  percent_context context{lookup, &params};
  // Element 0 is the batch name. With two arguments given, %3 and %9 expand to nothing, which
  // leaves the blank before %9 at the end.
  EXPECT_EQ(expand_percents("%0 %1 %2 [%3] %9", context), "run.bat one two [] ");
  EXPECT_EQ(expand_percents("for %%f in (*.c) do echo %%f", context), "for %f in (*.c) do echo %f");
  // A parameter takes a single digit, so the next percent sign is free to open %CC%: "one" and
  // "gcc" join.
  EXPECT_EQ(expand_percents("%1%CC%", context), "onegcc");
}

TEST(ParseLine, RedirectionsAnywhereWithOrWithoutBlanks) {
  using v = std::vector<std::string>;
  EXPECT_EQ(parsed("echo hi > out"), v{"echo hi >out"});
  EXPECT_EQ(parsed("echo hi>out"), v{"echo hi >out"});
  EXPECT_EQ(parsed(">out echo hi"), v{"echo hi >out"});
  // The redirection leaves a blank in its place and the one before b stays, hence two blanks. At
  // either end of a command such blanks are dropped.
  EXPECT_EQ(parsed("echo a>>log b"), v{"echo a  b >>log"});
  EXPECT_EQ(parsed("sort <in >out"), v{"sort <in >out"});
  EXPECT_EQ(parsed("sort<in>out"), v{"sort <in >out"});
  EXPECT_EQ(parsed("echo x > \"my file\""), v{"echo x >my file"});
  // A redirection alone is a valid command with empty text.
  EXPECT_EQ(parsed("> empty"), v{" >empty"});
}

TEST(ParseLine, PipesAndQuotes) {
  using v = std::vector<std::string>;
  EXPECT_EQ(parsed("type a | sort | find x"), (v{"type a", "sort", "find x"}));
  EXPECT_EQ(parsed("type a|sort>out"), (v{"type a", "sort >out"}));
  EXPECT_EQ(parsed("echo \"a|b > c\" <in"), v{"echo \"a|b > c\" <in"});
  EXPECT_EQ(parsed("echo a & b && c"), v{"echo a & b && c"});  // no separators but the bar
  EXPECT_EQ(parsed(""), v{""});
}

TEST(ParseLine, MalformedLines) {
  // Each line lacks a command beside a bar or a target after an arrow; in "a || b" the command
  // between the bars is empty.
  for (const char* line : {"a |", "| a", "a || b", "echo >", "sort < | x", "echo >>"})
    EXPECT_FALSE(parse_line(line).ok) << line;
}

TEST(SplitCommandName, FirstWordAndTheRest) {
  command_words w = split_command_name("  cc -c x.c");
  EXPECT_EQ(w.name, "cc");
  // The rest begins at the blank that ended the name, so only the indentation is lost.
  EXPECT_EQ(w.args, " -c x.c");
  w = split_command_name("\"my prog\" a");
  EXPECT_EQ(w.name, "\"my prog\"");
  EXPECT_EQ(strip_quotes(w.name), "my prog");
  EXPECT_EQ(split_command_name("echo.").name, "echo.");
  EXPECT_EQ(split_command_name("   ").name, "");
}

TEST(SplitBatchArguments, DosSeparatorsAndQuotes) {
  using v = std::vector<std::string>;
  EXPECT_EQ(split_batch_arguments(" a b,c;d=e "), (v{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(split_batch_arguments("\"x y\" z"), (v{"\"x y\"", "z"}));
  EXPECT_EQ(split_batch_arguments(""), v{});
}
