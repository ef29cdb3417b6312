/*
 * Checks the built-in makefile functions from the outside: most tests set a few variables, expand
 * a string holding calls and compare the resulting text. Functions whose effect lies outside that
 * text are checked through captured output, through the variable set chain or, for fatal errors,
 * through the exit of a child process. A few tests call the word and pattern helpers directly,
 * without variables. State is shared through the variables, the output buffer, the reading
 * position and the shell runner, so tests that change these set them before expanding.
 */
#include "language/functions.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/switches.h"
#include "language/expand.h"
#include "language/shell_command.h"
#include "language/variables.h"
#include "tests/support/test_support.h"

namespace {

class Functions : public language_test {
 protected:
  // The return type makes a std::string copy of the text expand_text leaves in the shared output
  // buffer, so a result survives later expansions.
  std::string expand(const std::string& text) { return expand_text(text); }
};

struct call_case {
  const char* in;
  const char* out;
};

TEST_F(Functions, TextFunctions) {
  // The value lets the later rows [$(x)] and $(origin x) show that the foreach rows before them,
  // which loop over x, left the outer definition as it was.
  set_variable("x", "old", origin_makefile, false);
  set_variable("PATH", "/bin", origin_environment, true);
  set_variable("list", "a b c", origin_makefile, false);
  call_case cases[] = {
      {"$(subst ee,EE,feet on the street)", "fEEt on the strEEt"},
      {"$(subst ,x,abc)", "abcx"},
      {"${subst a,b,(a)}", "(b)"},
      {"$(patsubst %.c,%.o,a.c b.h)", "a.o b.h"},
      {"$(patsubst %.c,,a.c b.c)", ""},
      {"$(patsubst a,b,a ab)", "b ab"},
      {"$(patsubst o,x,oo o)", "oo x"},
      {"$(patsubst \\%%,x%,%a \\%b)", "xa \\%b"},  // only the pattern is unquoted
      // Only the first '%' of a pattern or replacement is special.
      {"$(patsubst %a%,<%>,xay %a% xa%)", "xay <%> <x>"},
      {"$(patsubst %,%%,a b)", "a% b%"},
      {"$(filter %a%,xay %a% xa%)", "%a% xa%"},
      {"$(strip   a   b  c )", "a b c"},
      {"$(findstring a,cat)", "a"},
      {"$(findstring x,cat)", ""},
      {"$(findstring ,cat)", ""},
      {"$(filter %.c %.s,a.c b.h c.s)", "a.c c.s"},
      {"$(filter-out a,a b a)", "b"},
      {"$(filter a a,a b a)", "a a"},
      {"$(filter %,)", ""},
      {"$(sort b a b c)", "a b c"},
      {"$(sort )", ""},
      // First bytes compare as signed values, the rest byte-wise unsigned.
      {"$(sort a\xe9 ab \xe9 B \xe9t)", "\xe9 \xe9t B ab a\xe9"},
      {"$(foreach x,a b,$(x).o)", "a.o b.o"},
      {"$(foreach x,,$(x).o)", ""},
      {"$(foreach x,a b,)", " "},
      {"[$(x)]", "[old]"},
      {"$(join a b c,1 2)", "a1 b2 c"},
      {"$(join a,1 2 3)", "a1 2 3"},
      {"$(addprefix src/,a b)", "src/a src/b"},
      {"$(addsuffix .c ,a b)", "a.c  b.c "},
      {"$(dir src/a.c b.c)", "src/ ./"},
      {"$(notdir src/a.c dir/)", "a.c "},
      {"$(suffix a.c b)", ".c"},
      {"$(suffix dir.d/file)", ".d/file"},
      {"$(basename a.c b)", "a b"},
      {"$(basename dir.d/file)", "dir"},
      {"$(dir a/b/c.d.e /x)", "a/b/ /"},
      {"$(notdir a/b/c.d.e /x ./ a)", "c.d.e x  a"},
      {"$(suffix a.b.c .x x.)", ".c .x ."},
      {"$(basename a.b.c .x x. /)", "a.b  x /"},  // ".x" leaves an empty word
      {"$(firstword  b c)", "b"},
      {"$(firstword )", ""},
      {"$(words  )", "0"},
      {"$(words $(list))", "3"},
      {"$(word 2,$(list))", "b"},
      {"$(word 3,a b)", ""},
      {"$(word 99999999999999999999999,a b)", ""},
      {"$(word 1,a,b)", "a,b"},
      {"$(origin PATH)", "environment"},
      {"$(origin x)", "file"},
      {"$(origin nosuch)", "undefined"},
      {"$(origin x )", "undefined"},  // the argument is used as expanded
      {"$(subst,a,b)", ""},           // no blank after the name: a variable
      {"$(words)", ""},
      {"$(subst a,b,${x,y})", ""},  // the other bracket kind splits
      {"$(subst a,b,$(subst x,y,xa))", "yb"},
      {"$(wildcard no-such-a no-such-b)", ""},
  };
  for (auto& c : cases) EXPECT_EQ(expand(c.in), c.out) << c.in;
}

// The loop variable hides a command line definition while the body is expanded. Text after the
// loop in the same string must see both the old value and the old origin again.
TEST_F(Functions, ForeachRestoresTheOuterVariable) {
  set_variable("x", "outer", origin_command_line, false);
  EXPECT_EQ(expand("$(foreach x,1 2,<$(x)>) $(x) $(origin x)"), "<1> <2> outer command line");
  EXPECT_EQ(expand("$(foreach x,a b,$(foreach y,1 2,$(x)$(y)))"), "a1 a2 b1 b2");
  // Compares the pointer itself: after the plain and the nested loop the chain must again be the
  // global one.
  EXPECT_EQ(current_set_chain, &global_set_chain);
}

// $(info) expands to nothing, so a branch expanded needlessly would not show in the result; only
// the captured output betrays it. `or` and `and` drop blanks around an argument, so " $(y) " gives
// "yes", while `if` keeps them and gives " a ".
TEST_F(Functions, ConditionalFunctionsExpandOnlyWhatTheyNeed) {
  set_variable("y", "yes", origin_makefile, false);
  // Two blanks: not empty, yet counted as false by all three functions.
  set_variable("blank", "  ", origin_makefile, false);
  // An argument that would show it was expanded writes to standard output.
  call_case cases[] = {
      {"$(if $(y),then$(y),$(info else))", "thenyes"},
      {"$(if $(blank),$(info then),else)", "else"},
      {"$(if ,$(info then))", ""},
      {"$(if x, a ,b,c)", " a "},  // branches as expanded
      {"$(if ,a,b,c)", "b,c"},     // the else part takes the rest
      {"$(if x,(a,b),c)", "(a,b)"},
      {"$(or ,$(blank), $(y) ,$(info third))", "yes"},
      {"$(or $(blank),)", ""},
      {"$(or )", ""},
      {"$(and a,$(blank),$(info third))", ""},
      {"$(and a, b )", "b"},
      {"$(and $(subst x,y,x),(1,2))", "(1,2)"},
      {"${or ,${y}}", "yes"},
  };
  for (auto& c : cases) {
    // Captured afresh for each case and ended before the text is compared, so output of one case
    // cannot be blamed on another.
    testing::internal::CaptureStdout();
    std::string out = expand(c.in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Both calls expand to nothing, leaving "abc". The text of `info` goes to standard output without
// a prefix; that of `warning` goes to standard error behind "make: " or, while a makefile position
// is set, behind file and line.
TEST_F(Functions, InfoAndWarningPrint) {
  set_variable("y", "yes", origin_makefile, false);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(expand("a$(info said $(y))b$(warning careful)c"), "abc");
  unsigned long line = 9;
  reading_file_name = "rules.mk";
  reading_line_number = &line;
  expand("$(warning at $(y))");
  // The line number pointer refers to a local variable and must not outlive this test.
  reading_file_name = nullptr;
  reading_line_number = nullptr;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "said yes\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "make: careful\nrules.mk:9: at yes\n");
}

TEST_F(Functions, OriginWordsForEveryOrigin) {
  // Indexed by the numeric value of the origin, so the order must follow variable_origin.
  const char* words[] = {"default",      "environment", "file",     "environment override",
                         "command line", "override",    "automatic"};
  for (unsigned o = 0; o < 7; ++o) {
    // Each origin gets a name of its own, v0 to v6, so no definition meets an earlier one of
    // another origin.
    set_variable("v" + std::to_string(o), "", variable_origin(o), false);
    EXPECT_EQ(expand("$(origin v" + std::to_string(o) + ")"), words[o]);
  }
}

// `whole` replaces only entire words, `ends` only the end of a word: "b.c.c" becomes "b.c.o". An
// empty `from` appends `to` to every word with `ends`, but just once after the whole text with
// neither flag.
TEST(ReplaceSubstring, Modes) {
  struct {
    const char* text;
    const char* from;
    const char* to;
    bool whole, ends;
    const char* out;
  } cases[] = {
      {"a.c b.c.c", ".c", ".o", false, true, "a.o b.c.o"},
      {"a b", "", ".o", false, true, "a.o b.o"},
      {"a b  ", "", ".o", false, true, "a.o b.o  "},
      {"a ab ba", "a", "X", true, false, "X ab ba"},
      {"aa a", "a", "X", true, false, "aa X"},
      {"abc", "", "x", false, false, "abcx"},
      {"xxx", "x", "", false, false, ""},
  };
  for (auto& c : cases) {
    // Writing starts at the reset buffer, so the result runs from offset 0 to the returned end.
    output_pos end = replace_substring(reset_output(), c.text, c.from, c.to, c.whole, c.ends);
    EXPECT_EQ(output_text(0, end), c.out) << c.text << " / " << c.from;
  }
}

TEST(MatchesPattern, PrefixAndSuffix) {
  EXPECT_TRUE(matches_pattern("%.c", locate_percent, "a.c"));
  // The stem may be empty, but the texts before and after the '%' may not overlap: "aa" has room
  // for both, "a" does not.
  EXPECT_TRUE(matches_pattern("a%a", locate_percent, "aa"));
  EXPECT_FALSE(matches_pattern("a%a", locate_percent, "a"));
  EXPECT_TRUE(matches_pattern("lib", locate_percent, "lib"));
  EXPECT_TRUE(matches_pattern("\\%x", locate_percent, "%x"));
  // Here the caller passes the offset of the '%' instead of having it located.
  EXPECT_TRUE(matches_pattern("s/%", 2, "s/x"));
}

// Backslashes directly before a '%' are halved. An odd count makes that '%' literal and the search
// goes on: three become one and no '%' is found, two become one and the '%' is special. The offset
// returned counts in the shortened text.
TEST(UnquotePercent, BackslashRuns) {
  struct {
    const char* in;
    const char* text;
    std::size_t at;
  } cases[] = {
      {"a%b", "a%b", 1},
      {"\\%a%", "%a%", 2},
      {"\\\\%", "\\%", 1},
      {"\\\\\\%x", "\\%x", no_percent},
      {"none", "none", no_percent},
  };
  for (auto& c : cases) {
    // The text is rewritten in place, so each case needs its own modifiable copy.
    std::string s = c.in;
    EXPECT_EQ(unquote_percent(s), c.at) << c.in;
    EXPECT_EQ(s, c.text) << c.in;
  }
}

TEST(ReplaceByPatternToNew, KeepsTheSharedBuffer) {
  // A bare pointer on purpose: a copy could not show whether the next call overwrites the buffer.
  char* shared = expand_text("kept");
  EXPECT_EQ(replace_by_pattern_to_new("a.c", "%.c", "%.o"), "a.o");
  EXPECT_STREQ(shared, "kept");
}

using FunctionsDeath = Functions;

TEST_F(FunctionsDeath, FatalCalls) {
  struct {
    const char* in;
    // Inserted into a regular expression as it stands, so special characters need a backslash, as
    // the closing parenthesis below has.
    const char* message;
  } cases[] = {
      {"$(word 0,a b)", "the `word' function takes a one-origin index argument"},
      {"$(word ,a b)", "the `word' function takes a one-origin index argument"},
      {"$(word x,a b)", "non-numeric first argument to `word' function"},
      {"$(word 1 ,a b)", "non-numeric first argument to `word' function"},
      {"$(subst a,b)", "insufficient arguments to function `subst'"},
      {"$(subst a,b,c", "unterminated call to function `subst': missing `\\)'"},
      {"${sort a", "unterminated call to function `sort': missing `}'"},
      {"$(if )", "insufficient arguments to function `if'"},
      {"$(if a)", "insufficient arguments to function `if'"},
      {"$(error stop $(subst a,b,a))", "stop b"},
  };
  // The expansion runs in a child process, which must end with status 2; the test itself goes on
  // to the next case.
  for (auto& c : cases)
    EXPECT_EXIT(expand(c.in), ::testing::ExitedWithCode(2),
                std::string("^make: \\*\\*\\* ") + c.message + "\\.  Stop\\.\n$")
        << c.in;
  unsigned long line = 12;
  reading_file_name = "rules.mk";
  reading_line_number = &line;
  // With a position set, file and line take the place of "make" in the prefix.
  EXPECT_EXIT(expand("$(word x,a)"), ::testing::ExitedWithCode(2),
              "^rules.mk:12: \\*\\*\\* non-numeric first argument");
  EXPECT_EXIT(expand("$(error bad)"), ::testing::ExitedWithCode(2),
              "^rules.mk:12: \\*\\*\\* bad\\.  Stop\\.\n$");
}

// $(shell) hands its expanded argument to the installed runner and makes a
// value of the output; the expansion around the call stays whole, however
// much the runner expands.
TEST_F(Functions, ShellCallsTheRunner) {
  // Static, so that the lambda can reach it without a capture.
  static std::string seen;
  set_shell_command_runner([](std::string_view command) -> std::string {
    seen.assign(command);
    // Expands 600 characters while the outer expansion is half done; the leading "[" must survive
    // that.
    expand_to_new("$(long)$(long)");
    return "one\ntwo\n\n";
  });
  set_variable("long", std::string(300, 'x'), origin_makefile, false);
  set_variable("what", "words", origin_makefile, false);
  // Trailing newlines are dropped and the inner one becomes a blank: "one\ntwo\n\n" gives "one
  // two".
  EXPECT_EQ(expand("[$(shell print $(what))] after"), "[one two] after");
  EXPECT_EQ(seen, "print words");
  // Without a runner the call expands to nothing.
  set_shell_command_runner(nullptr);
  EXPECT_EQ(expand("[$(shell print)]"), "[]");
}

}  // namespace
