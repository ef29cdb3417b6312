/*
 * Tests for how assignment lines become variable records and how those records are scoped,
 * exported and printed. Text goes in through parse_assignment or set_variable, lands in the global
 * set or in a file's own set, and is read back as stored value, flavour and origin, or as the
 * environment and dump built from it. The code under test works on process-wide state: the global
 * set, current_set_chain, the switches, the nesting level and the shell runner. Within a test the
 * order of statements therefore matters, since each assignment sees what earlier ones left behind.
 */
#include "language/variables.h"
#include "base/run_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/data_base.h"
#include "driver/driver.h"
#include "driver/switches.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "language/shell_command.h"
#include "base/name_hash.h"
#include "base/platform/host.h"
#include "tests/support/test_support.h"

namespace {

class Variables : public no_shell_environment_test {
 protected:
  // Gives back the record, or null when the line is not an assignment. No file name or line number
  // is passed, so a fatal message raised through here starts with "make:" instead of a file
  // position.
  variable_record* assign(const char* line, variable_origin origin = origin_makefile) {
    return parse_assignment(nullptr, 0, line, origin);
  }
  std::string value(const char* name) {
    variable_record* v = find_variable(name);
    return v ? v->value : "<none>";
  }
  // Copies the strings before the table is freed, so a test can sort and compare them at leisure.
  // The order is kept, because several tests check it. With a file, the environment is built from
  // that file's chain; with null, from the global variables.
  std::vector<std::string> child_environment(file_node* f = nullptr) {
    std::vector<std::string> out;
    char** env = make_child_environment(f);
    for (char** e = env; *e; ++e) out.push_back(*e);
    free_child_environment(env);
    return out;
  }
  std::string printout(void (*print)()) {
    testing::internal::CaptureStdout();
    print();
    return testing::internal::GetCapturedStdout();
  }
};

// A colon ends the search for an operator unless it begins one, so "target: x=y" is a rule while
// "x = a:b" assigns. A modifier must touch its "=": "x! = a" defines a variable named "x!". Blanks
// before the value go, those after it stay.
TEST_F(Variables, WhatIsAnAssignment) {
  struct {
    const char* line;
    bool is_assignment;
    const char* name;
    const char* value;
    bool recursive;
  } cases[] = {
      {"x = a b", true, "x", "a b", true},   {"  x\t=\t  a  ", true, "x", "a  ", true},
      {"x := a", true, "x", "a", false},     {"x:=a", true, "x", "a", false},
      {"x = a:b", true, "x", "a:b", true},   {"c++ = g", true, "c++", "g", true},
      {"target: dep", false, "", "", false}, {"target: x=y", false, "", "", false},
      {"# x = y", false, "", "", false},     {"x # = y", false, "", "", false},
      {"plain words", false, "", "", false},
      {"x ::= a", true, "x", "a", false},    {"q?=a", true, "q", "a", true},
      {"x! = a", true, "x!", "a", true},     {"x ? = a", true, "x ?", "a", true},
      {"a::b", false, "", "", false},        {"a ::: = b", false, "", "", false},
      // The scan skips references, however deeply nested, of either kind.
      {"$(v:=.o): x.h", false, "", "", false},
      {"x${v:a=b}$(w:$(q:=r)=s) = bc", true, "x", "bc", true},
      {"n$(a:=b) += y", true, "n", "y", true},
      {"t: $(x:=y)", false, "", "", false},
  };
  // The cases share one variable table, so their order counts. "q?=a" and "n$(a:=b) += y" give
  // plain "a" and "y" because q and n are undefined until then, and the references inside names
  // vanish because v, w and a are undefined.
  for (auto& c : cases) {
    variable_record* v = assign(c.line);
    ASSERT_EQ(v != nullptr, c.is_assignment) << c.line;
    if (!v) continue;
    EXPECT_EQ(v->name, c.name) << c.line;
    EXPECT_EQ(v->value, c.value) << c.line;
    EXPECT_EQ(v->is_recursive, c.recursive) << c.line;
  }
}

TEST_F(Variables, NamesAndSimpleValuesAreExpanded) {
  assign("n = abc");
  assign("v = 1");
  // Both sides are expanded at once: the name becomes "abc_x", and the value "$(v) $$" becomes "1
  // $".
  assign("$(n)_x := $(v) $$");
  EXPECT_EQ(value("abc_x"), "1 $");
  EXPECT_FALSE(find_variable("abc_x")->is_recursive);
}

TEST_F(Variables, AppendRules) {
  // Appending to an undefined variable acts like "=", so the text stays unexpanded and the result
  // is recursive.
  assign("new += $(v)");
  EXPECT_EQ(value("new"), "$(v)");
  EXPECT_TRUE(find_variable("new")->is_recursive);
  assign("v = 1");
  assign("r = a");
  assign("r += $(v)");
  EXPECT_EQ(value("r"), "a $(v)");
  EXPECT_TRUE(find_variable("r")->is_recursive);
  assign("s := a");
  // The target's flavour decides when the added text is expanded. For the simple s it happens now,
  // giving "a 1"; the recursive r above kept "$(v)".
  assign("s += $(v)");
  EXPECT_EQ(value("s"), "a 1");
  EXPECT_FALSE(find_variable("s")->is_recursive);
}

TEST_F(Variables, ReferencesInTheNameAreExpanded) {
  // With the substitutions defined, the name the scan leaves is computed.
  assign("a = x.q");
  assign("b = y.z");
  // Each reference swaps a suffix: x.q gives "x.v" and y.z gives "y.v", which join into the name
  // "x.vy.v". The "=" signs inside the parentheses must not be taken for the operator.
  assign("$(a:.q=.v)$(b:.z=.v) = bc");
  EXPECT_EQ(value("x.vy.v"), "bc");
}

TEST_F(Variables, ConditionalAssignment) {
  assign("new ?= $(v)");
  EXPECT_EQ(value("new"), "$(v)");
  EXPECT_TRUE(find_variable("new")->is_recursive);
  // An empty value, the environment's and the command line's all count.
  assign("empty =");
  set_variable("E", "env", origin_environment, true);
  assign("C = cmd", origin_command_line);
  for (const char* line : {"new ?= 2", "empty ?= 2", "E ?= 2", "C ?= 2", "C ?= 3"})
    ASSERT_NE(assign(line), nullptr) << line;
  EXPECT_EQ(value("new"), "$(v)");
  EXPECT_EQ(value("empty"), "");
  EXPECT_EQ(value("E"), "env");
  EXPECT_EQ(value("C"), "cmd");
  // Given back even when nothing changes, so `export X ?= y` exports X.
  EXPECT_EQ(assign("E ?= 2"), find_variable("E"));
  // O is undefined, so the assignment takes effect and records the origin it was given.
  assign("O ?= forced", origin_override);
  EXPECT_EQ(find_variable("O")->origin, origin_override);
}

TEST_F(Variables, ImmediateRecursiveAssignment) {
  assign("v = 1");
  // The right side is expanded now to "$a 1", then its dollar is doubled again, because the stored
  // text will be expanded once more on use.
  assign("i :::= $$a $(v)");
  EXPECT_EQ(value("i"), "$$a 1");
  EXPECT_TRUE(find_variable("i")->is_recursive);
  assign("i += $(v)");  // recursive: appended unexpanded
  EXPECT_EQ(value("i"), "$$a 1 $(v)");
  assign("v = 2");
  // The first 1 was fixed at assignment, while the appended $(v) follows the change of v to 2.
  EXPECT_EQ(std::string(expand_text("$(i)")), "$a 1 2");
  assign("s ::= $$a $(v)");
  EXPECT_EQ(value("s"), "$a 2");
  EXPECT_FALSE(find_variable("s")->is_recursive);
}

// Filled by fake_runner and read by the test, which clears it first so that only its own commands
// count.
std::vector<std::string> commands_run;

std::string fake_runner(std::string_view command) {
  commands_run.emplace_back(command);
  // Two trailing newlines, one inner newline and a reference: enough to show trimming, joining,
  // and that output is stored without being expanded.
  return "line 1\nline $(two)\n\n";
}

TEST_F(Variables, ShellAssignment) {
  commands_run.clear();
  set_shell_command_runner(fake_runner);
  assign("w = world");
  assign("out != echo $(w)");
  // Removed before the checks, so a failing one cannot leave the fake installed, and the last
  // assignment below needs it gone.
  set_shell_command_runner(nullptr);
  EXPECT_EQ(commands_run, (std::vector<std::string>{"echo world"}));
  // Final newlines go, the others become spaces; the value is recursive.
  EXPECT_EQ(value("out"), "line 1 line $(two)");
  EXPECT_TRUE(find_variable("out")->is_recursive);
  // With no runner installed the output is empty.
  assign("none != anything");
  EXPECT_EQ(value("none"), "");
}

TEST_F(Variables, OriginPrecedence) {
  // A makefile assignment ranks below the command line whatever its operator, so the whole loop
  // leaves "cmd" in place. An override ranks above both.
  assign("x ::= cmd", origin_command_line);
  for (const char* line : {"x = mk", "x += more", "x := mk", "x ::= mk", "x :::= mk", "x != mk"})
    assign(line);
  EXPECT_EQ(value("x"), "cmd");
  assign("x :::= forced", origin_override);
  EXPECT_EQ(value("x"), "forced");
  EXPECT_EQ(find_variable("x")->origin, origin_override);
  // A tie replaces.
  assign("y = 1");
  assign("y = 2");
  EXPECT_EQ(value("y"), "2");
}

TEST_F(Variables, EnvironmentOverrides) {
  // Without the switch, a makefile assignment outranks the environment, so E is replaced.
  set_variable("E", "env", origin_environment, true);
  assign("E = mk");
  EXPECT_EQ(value("E"), "mk");

  set_variable("F", "env", origin_environment, true);
  // F was stored as a plain environment variable. Its origin is raised when the makefile
  // assignment is weighed against it, so F keeps "env". G, entered with the switch already on,
  // gets the higher origin straight away.
  switches.environment_overrides = 1;  // known only after the environment was entered
  assign("F = mk");
  EXPECT_EQ(value("F"), "env");
  EXPECT_EQ(find_variable("F")->origin, origin_environment_override);
  set_variable("G", "env", origin_environment, true);
  EXPECT_EQ(find_variable("G")->origin, origin_environment_override);
}

TEST_F(Variables, EmptyVariableName) {
  // The fatal error ends the process with status 2, so it runs in a death test's child process.
  // The name is not blank in the text; it becomes empty because nosuch is undefined.
  EXPECT_EXIT(assign("$(nosuch) = x"), ::testing::ExitedWithCode(2),
              "^make: \\*\\*\\* empty variable name\\.  Stop\\.\n$");
  // An operator with nothing before it still counts as an assignment, so it is a fatal error and
  // not an ordinary line. With a file and line given, the message starts with "Makefile:4:".
  for (const char* line : {" := x", "?= x", "::= x", ":::= x", "!= touch ran", "$(e) += x"})
    EXPECT_EXIT(parse_assignment("Makefile", 4, line, origin_makefile),
                ::testing::ExitedWithCode(2), "^Makefile:4: \\*\\*\\* empty variable name")
        << line;
}

TEST_F(Variables, ScopesShadowAndRelease) {
  set_variable("x", "outer", origin_makefile, false);
  open_scope();
  set_variable("x", "inner", origin_automatic, false);
  EXPECT_EQ(value("x"), "inner");
  close_scope();
  EXPECT_EQ(value("x"), "outer");
  // Closing the scope must also put the current chain back, or later definitions would go into a
  // released set.
  EXPECT_EQ(current_set_chain, &global_set_chain);
}

TEST_F(Variables, FileChainsFollowTheParent) {
  file_node parent, child;
  child.parent_file = &parent;
  // Building the child's chain builds the parent's too, which is why parent.variable_chain can be
  // followed below without a call of its own.
  make_file_chain(&child);
  ASSERT_NE(child.variable_chain, nullptr);
  EXPECT_EQ(child.variable_chain->outer, parent.variable_chain);
  EXPECT_EQ(parent.variable_chain->outer, &global_set_chain);
  EXPECT_EQ(child.variable_chain->set->bucket_count, 23u);
  child.parent_file = nullptr;
  // A repeated call sets the outer link anew from the current parent; without one, it is the
  // global chain.
  make_file_chain(&child);
  EXPECT_EQ(child.variable_chain->outer, &global_set_chain);
}

TEST_F(Variables, AbsorbChainKeepsTheSurvivorsDefinitions) {
  file_node keep, gone, only;
  make_file_chain(&keep);
  make_file_chain(&gone);
  set_file_variable("@", "keep", origin_automatic, false, &keep);
  set_file_variable("@", "gone", origin_automatic, false, &gone);
  set_file_variable("<", "dep", origin_automatic, false, &gone);
  // On a clash the first chain wins, so "@" stays "keep", while "<", which only the second has,
  // moves over. That leaves two records, and the absorbed file's pointer is cleared so it cannot
  // refer to a chain it no longer owns.
  absorb_chain(keep.variable_chain, gone.variable_chain);
  EXPECT_EQ(gone.variable_chain, nullptr);
  EXPECT_EQ(find_variable_in_set(keep.variable_chain->set, "@")->value, "keep");
  EXPECT_EQ(find_variable_in_set(keep.variable_chain->set, "<")->value, "dep");
  EXPECT_EQ(keep.variable_chain->set->record_count, 2u);

  set_chain_link* moved = keep.variable_chain;
  // With no chain on the receiving side there is nothing to merge, so the link itself changes
  // hands, at the same address.
  absorb_chain(only.variable_chain, keep.variable_chain);
  EXPECT_EQ(only.variable_chain, moved);
  EXPECT_EQ(keep.variable_chain, nullptr);
}

TEST_F(Variables, BuiltinVariables) {
  run_identity::nesting_level = 2;
  install_builtin_variables();
  EXPECT_EQ(value("MAKELEVEL"), "2");
  EXPECT_EQ(value("SHELL"), "/bin/sh");
  EXPECT_EQ(find_variable("SHELL")->origin, origin_default);
  // One set on the command line survives.
  reset_data_base();
  // Built-ins are entered with the low default origin, so installing them afterwards does not
  // displace this value.
  set_variable("SHELL", "command.com", origin_command_line, false);
  install_builtin_variables();
  EXPECT_EQ(value("SHELL"), "command.com");
  EXPECT_EQ(find_variable("MAKEFILES")->export_mode, export_if_set);
  EXPECT_EQ(value("<D"), "$(patsubst %/,%,$(dir $<))");
  EXPECT_EQ(value("^F"), "$(notdir $^)");
  EXPECT_EQ(find_variable("*F")->origin, origin_automatic);
  set_variable("@", "src/a.o", origin_automatic, false);
  // For "src/a.o", dir gives "src/" and the patsubst strips the slash, leaving "src"; notdir gives
  // "a.o".
  EXPECT_STREQ(expand_text("$(@D) $(@F)"), "src a.o");
}

TEST_F(Variables, ExportDirectives) {
  assign("my-var = 1");
  assign("plain = 2");
  assign("cmd = 3", origin_command_line);
  // By default the command-line variable goes out and the makefile ones do not. MAKELEVEL closes
  // the list, one above the current level.
  std::vector<std::string> expected = {"cmd=3", "MAKELEVEL=1"};
  EXPECT_EQ(child_environment(), expected);
  // An empty argument switches on export of everything, yet my-var stays out: its hyphen makes it
  // unfit as a shell name. It has to be exported by name, as done below.
  export_directive(nullptr, 0, "");
  EXPECT_TRUE(export_all_variables);
  auto env = child_environment();
  EXPECT_NE(std::find(env.begin(), env.end(), "plain=2"), env.end());
  EXPECT_EQ(std::find(env.begin(), env.end(), "my-var=1"), env.end());
  unexport_directive("  ");
  EXPECT_FALSE(export_all_variables);
  // Several names may be listed. One that is undefined is created empty, so fresh reaches the
  // child as "fresh=".
  export_directive(nullptr, 0, "my-var fresh");
  EXPECT_EQ(find_variable("fresh")->export_mode, export_always);
  EXPECT_EQ(find_variable("fresh")->origin, origin_makefile);
  export_directive(nullptr, 0, "z = $(plain)");
  export_directive(nullptr, 0, "t = a  ");
  EXPECT_EQ(value("t"), "a  ");  // as a plain assignment keeps it
  // An explicit unexport outweighs the command-line origin that had exported cmd by default.
  unexport_directive("cmd");
  expected = {"fresh=", "z=2", "t=a  ", "my-var=1", "MAKELEVEL=1"};
  env = child_environment();
  // Bucket order is not the point here, so both lists are sorted, except for the last entry:
  // MAKELEVEL must still be found at the end.
  std::sort(env.begin(), env.end() - 1);
  std::sort(expected.begin(), expected.end() - 1);
  EXPECT_EQ(env, expected);
}

TEST_F(Variables, ChildEnvironmentOrderAndContent) {
  run_identity::nesting_level = 4;
  // Inherited and marked for export, yet it must not go out as "4" or twice; the entry is made
  // from nesting_level, giving 5.
  set_variable("MAKELEVEL", "4", origin_environment, false)->export_mode = export_always;
  set_variable("HOME", "/h", origin_environment, true)->export_mode = export_always;
  // Values from the environment are passed on as they came, so the reference reaches the child
  // unexpanded.
  set_variable("ENVREF", "$(HOME)", origin_environment, true)->export_mode = export_always;
  set_variable("R", "$(HOME)/x", origin_command_line, true);
  // D and A are expected to be absent: export_if_set does not send a variable that has only its
  // default, and automatic variables are not exported.
  set_variable("D", "dflt", origin_default, false)->export_mode = export_if_set;
  set_variable("A", "auto", origin_automatic, false);
  file_node f;
  make_file_chain(&f);
  // Shadows the global R, so the child gets "R=inner" and not the expanded "/h/x".
  set_file_variable("R", "inner", origin_command_line, false, &f);
  auto env = child_environment(&f);
  // The temporary table has 23 buckets (the file set's); each name once,
  // innermost first; MAKELEVEL last and one higher.
  std::vector<std::string> names = {"HOME", "ENVREF", "R"};
  // The order is computed with the real hash instead of being written out. It is definite only
  // while these names fall into different buckets, which matters when changing them.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return name_bucket(a, 23) < name_bucket(b, 23);
  });
  std::vector<std::string> expected;
  for (auto& n : names)
    expected.push_back(n == "HOME" ? "HOME=/h" : n == "ENVREF" ? "ENVREF=$(HOME)" : "R=inner");
  expected.push_back("MAKELEVEL=5");
  EXPECT_EQ(env, expected);
  // Without the file, the command-line R is expanded.
  env = child_environment();
  EXPECT_NE(std::find(env.begin(), env.end(), "R=/h/x"), env.end());
  // A global value is expanded in the file's chain, where $@ is defined.
  set_variable("T", "$@.d", origin_command_line, true);
  set_file_variable("@", "t.o", origin_automatic, false, &f);
  env = child_environment(&f);
  EXPECT_NE(std::find(env.begin(), env.end(), "T=t.o.d"), env.end());
  // Expanding T made the file's chain current for a while; it must be restored afterwards.
  EXPECT_EQ(current_set_chain, &global_set_chain);
}

// The variable SHELL never reaches a child, exported or not; the process
// environment's SHELL always does, unchanged, just before MAKELEVEL.
TEST_F(Variables, ChildEnvironmentKeepsTheUsersShell) {
  install_builtin_variables();
  EXPECT_EQ(child_environment(), (std::vector<std::string>{"MAKELEVEL=1"}));
  platform::set_env("SHELL", "/usr/bin/fish");
  assign("SHELL = command.com");
  export_directive(nullptr, 0, "SHELL");
  set_variable("x", "1", origin_command_line, false);
  EXPECT_EQ(child_environment(),
            (std::vector<std::string>{"x=1", "SHELL=/usr/bin/fish", "MAKELEVEL=1"}));
}

TEST_F(Variables, ChildEnvironmentBucketOrderIsHeadInsertion) {
  // "xab" and "yab" share a bucket (the hash sees the last bytes). The global
  // bucket holds yab first; entering the temporary table at the head
  // reverses that again.
  ASSERT_EQ(name_bucket("xab", 523), name_bucket("yab", 523));
  set_variable("xab", "1", origin_command_line, false);
  set_variable("yab", "2", origin_command_line, false);
  std::vector<std::string> expected = {"xab=1", "yab=2", "MAKELEVEL=1"};
  EXPECT_EQ(child_environment(), expected);
}

TEST_F(Variables, Printout) {
  // Trailing blanks would be lost to the eye and to the parser, so a blank value is printed inside
  // an empty subst that yields the same three spaces when read back.
  set_variable("blank", "   ", origin_makefile, true);
  // A simple value is printed with ":=", which expands on reading, so its dollar is doubled. The
  // recursive one below is printed as stored.
  set_variable("simple", "a$b", origin_command_line, false);
  set_variable("rec", "$(x)", origin_environment_override, true);
  set_variable("multi", "line1\nline2", origin_override, true);
  set_variable("empty", "", origin_default, false);
  std::string out = printout(dump_all_variables);
  EXPECT_EQ(out.substr(0, 14), "\n# Variables\n\n");
  EXPECT_NE(out.find("# makefile\nblank = $(subst ,,   )\n"), std::string::npos) << out;
  EXPECT_NE(out.find("# command line\nsimple := a$$b\n"), std::string::npos) << out;
  EXPECT_NE(out.find("# environment under -e\nrec = $(x)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("# `override' directive\ndefine multi\nline1\nline2\nendef\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("# default\nempty := \n"), std::string::npos) << out;
  EXPECT_NE(out.find("# 5 variables in 523 hash buckets.\n"), std::string::npos) << out;
}

TEST_F(Variables, FilePrintoutUsesThePrefix) {
  file_node f;
  testing::internal::CaptureStdout();
  // Three states are told apart: no chain prints nothing, an empty set prints "# No variables.",
  // and a filled one prints each definition behind "# " so that it reads as a comment.
  dump_file_variables(&f);  // no chain: nothing
  make_file_chain(&f);
  dump_file_variables(&f);
  set_file_variable("@", "t", origin_automatic, false, &f);
  dump_file_variables(&f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "# No variables.\n# automatic\n# @ := t\n# 1 variables in 23 hash buckets.\n");
}

TEST_F(Variables, GlobalLookupsScaleWithSharedBuckets) {
  // Every name ends in ".o": one bucket, but lookups go through the index.
  for (int i = 0; i < 20000; ++i)
    set_variable("obj" + std::to_string(i) + ".o", "v", origin_makefile, false);
  // Nothing here measures time. If each insertion had to walk the shared bucket, 20000 names would
  // cost about 200 million comparisons, so a lost index shows as a very slow test.
  for (int i = 0; i < 20000; i += 997)
    EXPECT_NE(find_variable("obj" + std::to_string(i) + ".o"), nullptr);
  // Shares the bucket with the others but was not defined, so the lookup must compare whole names.
  EXPECT_EQ(find_variable("obj.o"), nullptr);
}

}  // namespace
