/*
 * Checks how variable references in a text are replaced: plain and nested names, substitutions,
 * functions, nesting limits, warnings and the position that messages carry. A test feeds makefile
 * lines to define(), which stores them through the assignment parser, and compares the text
 * expand() gives back. Variables, switches and the reading position are global, so the calls
 * before an expansion decide its result and the start of its messages. Fatal cases run in a child
 * process under EXPECT_EXIT, so the parent goes on with its state unchanged.
 */
#include "language/expand.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/switches.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "language/variables.h"
#include "tests/support/test_support.h"

namespace {

class Expand : public language_test {
 protected:
  // ASSERT_NE leaves only this helper, not the calling test, so a line that does not parse is
  // reported with its text and the test continues.
  void define(const char* line) {
    ASSERT_NE(parse_assignment(nullptr, 0, line, origin_makefile), nullptr) << line;
  }
  // The result is copied into a string at once because expand_text returns its shared buffer,
  // which the next expansion overwrites.
  std::string expand(const char* text) { return expand_text(text); }
};

TEST_F(Expand, References) {
  // The value of a is the name of another variable, so $($(a)) takes two look-ups: the inner one
  // gives b, the outer one c.
  define("a = b");
  define("b = c");
  // The second word ends in .c twice and shows that only the last suffix is replaced: with .c=.o
  // it becomes b.c.o.
  define("x = a.c b.c.c");
  define("y = $(x)");
  define("e =");
  // The words end in a literal percent sign. The quoted pattern takes it as a suffix, so "a%"
  // becomes aX and "%" alone becomes X.
  define("pc = a% %");
  define("sp := x y");
  define("@ = target");
  set_variable(":", "colon", origin_makefile, false);
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain text", "plain text"},
      {"$$", "$"},
      {"cost $$5", "cost $5"},
      {"end $", "end "},
      {"$a", "b"},
      {"$(a)", "b"},
      {"${a}", "b"},
      {"$@ and $(@)", "target and target"},
      {"[$ ]", "[]"},  // the variable named " ", undefined
      {"$($(a))", "c"},
      {"${$(a)}", "c"},
      {"$(x:.c=.o)", "a.o b.c.o"},
      {"$(x:%.c=%.o)", "a.o b.c.o"},
      {"$(pc:\\%=X)", "aX X"},  // a quoted '%' matches itself
      {"$(y:.c=.o)", "a.o b.c.o"},  // a recursive value is expanded first
      {"$($(a):c=d)", "d"},
      {"$(e:a=b)", ""},
      {"$(nosuch:a=b)", ""},
      {"$(sp)", "x y"},
      {"$(a b)", ""},  // a name may hold blanks
      {"$(a:x)", ""},  // no '=': the variable "a:x"
      {"$(a:$(b))", ""},
      {"$(a{)", ""},  // the other bracket kind is plain text
      {"$(x:a.c=$(a))", "b b.c.c"},
      {"$(x:.c=.o) tail", "a.o b.c.o tail"},
      {"pre$(a)post$(b)", "prebpostc"},
      {"$($(a):c) z", " z"},   // nested, no '=': the variable "b:c"
      {"$($(a):c) x=y", "c"},  // the "from" search runs past the ')'
      {"$:$)", "colon)"},      // "$)" reads as "$()" and a ')'
      {"${x:.c=.o} $(x:.c=${a})", "a.o b.c.o ab b.cb"},
  };
  for (auto& c : cases) EXPECT_EQ(expand(c.in), c.out) << c.in;
}

TEST_F(Expand, ColonBeforeDollarIsALiteralSubstitution) {
  // A variable whose own name holds a colon must not get in the way of the substitution on a.
  set_variable("a:b", "wrong", origin_makefile, false);
  define("a = x.c");
  define("d = .c");
  // The ':' precedes the first '$': a substitution on the literal name "a".
  EXPECT_EQ(expand("$(a:$(d)=.o)"), "x.o");
}

TEST_F(Expand, ClosingBeforeColonMakesAnOrdinaryReference) {
  define("a = A");
  EXPECT_EQ(expand("$(a) x:y"), "A x:y");
}

// An unclosed substitution gives back the text built before it, without an error; an unclosed
// plain reference ends the run instead.
TEST_F(Expand, UnbalancedSubstitutionStopsTheText) {
  define("x = a.c");
  EXPECT_EQ(expand("ok $(x:$(y=z"), "ok ");
  EXPECT_EQ(expand("ok $(x:a=$(b"), "ok ");
}

TEST_F(Expand, SubstitutionTextsRunFunctionsEvenForEmptyVariables) {
  define("n = 0");
  // $(words) in "from" runs although the variable is undefined.
  EXPECT_EQ(expand("$(nosuch:$(words a b)=x)[$(n)]"), "[0]");
}

TEST_F(Expand, SimpleSelfReferenceIsFine) {
  define("x = one");
  // The right side of := is expanded while x still holds "one". Stored unexpanded, the value would
  // refer to itself and end the run.
  define("x := $(x) more");
  EXPECT_EQ(expand("$(x)"), "one more");
}

TEST_F(Expand, LongTextGrowsTheBuffer) {
  define("v = 0123456789");
  std::string text, expected;
  // 500 rounds of 11 characters give 5500 characters of output, which must come through in order.
  for (int i = 0; i < 500; ++i) {
    text += "$(v)-";
    expected += "0123456789-";
  }
  EXPECT_EQ(expand(text.c_str()), expected);
}

TEST_F(Expand, ExpandToNewKeepsTheSharedBuffer) {
  define("a = A");
  // This pointer stays readable after expand_to_new only because that call builds its result
  // outside the shared buffer.
  char* shared = expand_text("$(a)$(a)");
  std::string kept = expand_to_new("x$(a)");
  EXPECT_EQ(kept, "xA");
  EXPECT_STREQ(shared, "AA");
  // A text that lies in the shared buffer itself is expanded safely.
  EXPECT_STREQ(expand_text(shared), "AA");
}

TEST_F(Expand, ExpandForFileUsesTheFileChain) {
  define("who = global");
  file_node f;
  make_file_chain(&f);
  set_file_variable("who", "file", origin_automatic, false, &f);
  EXPECT_STREQ(expand_for_file("$(who)", &f), "file");
  // The file's own value must not leak: after expand_for_file a plain expansion sees the global
  // value again.
  EXPECT_EQ(expand("$(who)"), "global");
}

using ExpandDeath = Expand;

TEST_F(ExpandDeath, Fatal) {
  define("r = $(s)");
  define("s = x $(r)");
  EXPECT_EXIT(expand("$(r)"), ::testing::ExitedWithCode(2),
              "make: \\*\\*\\* Recursive variable `r' references itself \\(eventually\\).  Stop.");
  EXPECT_EXIT(expand("$(abc"), ::testing::ExitedWithCode(2),
              "\\*\\*\\* unterminated variable reference.  Stop.");
  unsigned long line = 7;
  reading_file_name = "Makefile";
  // The child inherits this position, so its message starts with "Makefile:7:". The two cases
  // above have no position and get the program label or no checked prefix.
  reading_line_number = &line;
  EXPECT_EXIT(expand("${abc"), ::testing::ExitedWithCode(2),
              "Makefile:7: \\*\\*\\* unterminated variable reference.  Stop.");
}

// Deep nesting ends the run with a message, not a stack overflow; each kind
// of nesting counts: references, function arguments, recursive values.
TEST_F(ExpandDeath, NestingTooDeep) {
  // Wraps "a" in the given number of openings: depth 2 with "$(" gives $($(a)). As a holds its own
  // name, each level yields a again.
  auto nested = [](const std::string& open, int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "a";
    for (int i = 0; i < depth; ++i) text += ")";
    return text;
  };
  define("a = a");
  EXPECT_EQ(expand(nested("$(", 900).c_str()), "a");
  EXPECT_EQ(expand(nested("$(strip ", 900).c_str()), "a");
  const char* message = "\\*\\*\\* references and function calls nested too deeply.  Stop.";
  EXPECT_EXIT(expand(nested("$(", 100000).c_str()), ::testing::ExitedWithCode(2), message);
  EXPECT_EXIT(expand(nested("$(patsubst a,b,", 100000).c_str()), ::testing::ExitedWithCode(2),
              message);
  // Each value is a single reference to the next variable, so the depth comes from the values and
  // not from the brackets. The names all differ, so the check for self-reference has nothing to
  // catch.
  for (int i = 0; i < 5000; ++i)
    set_variable("v" + std::to_string(i), "$(v" + std::to_string(i + 1) + ")", origin_makefile,
                 true);
  EXPECT_EXIT(expand("$(v0)"), ::testing::ExitedWithCode(2), message);
}

TEST_F(ExpandDeath, ForFileMessagesCarryTheScriptPosition) {
  command_script script;
  script.makefile_name = "rules.mk";
  script.line_number = 9;
  file_node f;
  f.commands = &script;
  make_file_chain(&f);
  EXPECT_EXIT(expand_for_file("$(bad", &f), ::testing::ExitedWithCode(2),
              "^rules.mk:9: \\*\\*\\* unterminated variable reference");
  // The fatal call ran in a child, so it takes a call that returns to show that the reading
  // position and the set chain are put back.
  expand_for_file("fine", &f);
  EXPECT_EQ(reading_file_name, nullptr);
  EXPECT_EQ(current_set_chain, &global_set_chain);
}

TEST_F(Expand, WarnsAboutUndefinedVariables) {
  switches.warn_undefined_variables = 1;
  unsigned long line = 3;
  reading_file_name = "mk";
  reading_line_number = &line;
  testing::internal::CaptureStderr();
  expand("$(nosuch)$ $(x:a=b)$(y:$(z");  // y's unbalanced "from" still warns
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "mk:3: warning: undefined variable `nosuch'\n"
            "mk:3: warning: undefined variable ` '\n"
            "mk:3: warning: undefined variable `x'\n"
            "mk:3: warning: undefined variable `y'\n");
  // With no makefile being read, the warning starts with the program label instead of a file and
  // line.
  reading_file_name = nullptr;
  testing::internal::CaptureStderr();
  expand("$(quiet)");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "make: warning: undefined variable `quiet'\n");
}

}  // namespace
