// The rule-line parse into the pending rule, and the collection of command
// lines that follow it.
#include "reader/rule_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/data_base.h"
#include "language/file_table.h"
#include "language/name_list.h"
#include "reader/record_rule.h"
#include "language/variables.h"

namespace {

// A pending_rule flattened into strings and flags, so that a test can compare whole lists with ==.
// The defaults are what a line that starts no rule is expected to give.
struct parsed {
  bool active = false;
  bool no_targets = false;
  bool double_colon = false;
  std::vector<std::string> targets;
  std::vector<std::string> deps;
  std::string pattern;
  std::string commands;
};

parsed parse(std::string line) {
  pending_rule rule;
  parse_rule_line(rule, line.data(), "Makefile", 7);
  parsed out;
  out.active = rule.active;
  out.no_targets = rule.no_targets;
  out.double_colon = rule.double_colon;
  for (name_node* n = rule.targets; n; n = n->next) out.targets.push_back(n->name);
  // A waiting link is shown after "!", an order-only one after "|".
  for (dep_link* d = rule.dependencies; d; d = d->next)
    out.deps.push_back(std::string(d->wait_before ? "!" : "") + (d->order_only ? "|" : "") +
                       std::string(d->dep_name.view()));
  // Without a target pattern the field stays empty.
  if (rule.has_target_pattern) out.pattern = rule.target_pattern;
  out.commands = rule.commands;
  if (!rule.commands.empty()) {
    // Inline commands stand on the rule's own line, so they must carry the number passed in above.
    EXPECT_EQ(rule.commands_line, 7u);
  }
  return out;
}

using names = std::vector<std::string>;

class RuleLine : public testing::Test {
 protected:
  // `semi` holds a ';' that shows up only once the line is expanded, and `objs` turns one
  // reference into two names. The reset keeps variables and files of earlier tests out of the
  // parse.
  void SetUp() override {
    reset_data_base();
    set_variable("semi", "; echo late", origin_makefile, false);
    set_variable("objs", "x.o y.o", origin_makefile, false);
  }
};

TEST_F(RuleLine, TargetsAndDependencies) {
  // A leading "./" is dropped along with any extra slashes after it, so ".//e" becomes "e".
  parsed p = parse("a b: c ./d .//e");
  EXPECT_EQ(p.targets, (names{"a", "b"}));
  EXPECT_EQ(p.deps, (names{"c", "d", "e"}));
  EXPECT_FALSE(p.double_colon);
  EXPECT_TRUE(parse("t:: u").double_colon);
  p = parse("a\\ b c\\:d: e");
  EXPECT_EQ(p.targets, (names{"a b", "c:d"}));
}

TEST_F(RuleLine, StaticPattern) {
  // The parse only stores the patterns: "%.c" is still unsubstituted here, although the targets
  // are already known.
  parsed p = parse("$(objs): %.o: %.c h");
  EXPECT_EQ(p.targets, (names{"x.o", "y.o"}));
  EXPECT_EQ(p.pattern, "%.o");
  EXPECT_EQ(p.deps, (names{"%.c", "h"}));
}

// Order-only holds for every name after the '|', while .WAIT marks just the next name, even across
// a '|'. Repeated .WAITs count once, and one with no name after it leaves no trace.
TEST_F(RuleLine, OrderOnlyAndWaitMarkers) {
  struct {
    const char* line;
    names deps;
  } cases[] = {
      {"t: a b | c d", {"a", "b", "|c", "|d"}},
      {"t: a|c", {"a", "|c"}},
      {"t: | c", {"|c"}},
      {"t: a |", {"a"}},
      {"t: a\\|b", {"a|b"}},  // a quoted '|' is part of a name
      {"t: a .WAIT b .WAIT .WAIT c", {"a", "!b", "!c"}},
      {"t: a .WAIT | .WAIT c d", {"a", "!|c", "|d"}},
      {"t: a .WAIT", {"a"}},
      {"t:: a | $(objs)", {"a", "|x.o", "|y.o"}},
  };
  for (auto& c : cases) EXPECT_EQ(parse(c.line).deps, c.deps) << c.line;
  parsed p = parse("$(objs): %.o: %.c | %.d .WAIT dir");
  EXPECT_EQ(p.pattern, "%.o");
  EXPECT_EQ(p.deps, (names{"%.c", "|%.d", "!|dir"}));
}

TEST_F(RuleLine, ReferencesHideTheirSeparators) {
  set_variable("o", "a b", origin_makefile, false);
  // The ':' inside `$(o:=.o)` belongs to the reference; the one after ")" ends the targets.
  parsed p = parse("$(o:=.o): x.h");
  EXPECT_EQ(p.targets, (names{"a.o", "b.o"}));
  EXPECT_EQ(p.deps, (names{"x.h"}));
  // A ';' inside a reference starts no commands; after it, one does.
  p = parse("t: $(subst ;, ,x;y) ; echo $(subst ;,-,a;b)");
  // The subst turns "x;y" into "x y", hence two dependencies.
  EXPECT_EQ(p.deps, (names{"x", "y"}));
  // Commands written in the line itself stay unexpanded, keep their leading blank and gain a
  // newline.
  EXPECT_EQ(p.commands, " echo $(subst ;,-,a;b)\n");
}

TEST_F(RuleLine, InlineCommands) {
  struct {
    const char* line;
    names deps;
    const char* commands;
  } cases[] = {
      {"foo: bar ; echo hi", {"bar"}, " echo hi\n"},
      // A '#' anywhere: no inline commands, the ';' is a dependency.
      {"foo: bar ; echo hi # c", {"bar", ";", "echo", "hi"}, ""},
      // A quoted '#' is unquoted in the commands too; three backslashes keep one.
      {"foo: bar ; echo \\# hi \\\\\\#", {"bar"}, " echo # hi \\#\n"},
      // Found only after expansion: the commands are the expanded text.
      {"foo: bar $(semi)", {"bar"}, " echo late\n"},
      // Quoted characters are unquoted once, not once per search.
      {"foo: a\\#b a\\;b", {"a#b", "a;b"}, ""},
      {"foo: a\\\\\\;b ; x", {"a\\;b"}, " x\n"},
  };
  for (auto& c : cases) {
    parsed p = parse(c.line);
    EXPECT_EQ(p.targets, (names{"foo"})) << c.line;
    EXPECT_EQ(p.deps, c.deps) << c.line;
    EXPECT_EQ(p.commands, c.commands) << c.line;
  }
}

TEST_F(RuleLine, EmptyAndTargetless) {
  // An undefined variable expands to nothing, so no rule is started.
  parsed p = parse("$(nothing)   # only a comment");
  EXPECT_FALSE(p.active);
  // With no targets the rule is still active, but flagged so that its command lines can be
  // dropped.
  p = parse(": x ; echo dropped");
  EXPECT_TRUE(p.active);
  EXPECT_TRUE(p.no_targets);
  EXPECT_TRUE(p.targets.empty());
}

TEST(CommandLines, AppendedAsRead) {
  pending_rule rule;
  rule.active = true;
  add_command_line(rule, "\techo a \\\n  b # kept", 4);
  add_command_line(rule, "\t", 6);
  EXPECT_EQ(rule.commands, "\techo a \\\n  b # kept\n\t\n");
  EXPECT_EQ(rule.commands_line, 4u);

  // Command lines after a targetless rule are accepted and discarded.
  pending_rule targetless;
  targetless.active = targetless.no_targets = true;
  add_command_line(targetless, "\techo", 2);
  EXPECT_TRUE(targetless.commands.empty());
}

TEST(RuleLineDeath, Fatals) {
  struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"; echo", "missing rule before commands"},
      {"word", "missing separator"},
      {"a: : b", "missing target pattern"},
      {"a: %.x %.y: b", "multiple target patterns"},
      {"a: b: c", "target pattern contains no `%'"},
      {"a | b: c", "`|' in a target list"},
      {"a|b:: c", "`|' in a target list"},
      {"a: b | c | d", "more than one `|' in a dependency list"},
      {"a: %.o: b || c", "more than one `|' in a dependency list"},
  };
  // Each parse runs in a child process, since a fatal error ends the process with status 2; a
  // parse that returned would fail the case.
  for (auto& c : cases)
    EXPECT_EXIT(parse(c.line), testing::ExitedWithCode(2),
                std::string("Makefile:7: \\*\\*\\* ") + c.message)
        << c.line;
}

}  // namespace
