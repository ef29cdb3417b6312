/*
 * Checks the built-in rules from two sides. The table tests put a row's files on a fake disk,
 * install the rules, search for a rule for the goal and compare the dependencies and expanded
 * commands as one string. The other tests install the whole set and look directly at the suffix
 * list, the rule list and the variables it leaves behind. Files must be on disk before the rules
 * go in, and switches or commands that should affect the installation must be set before it.
 */
#include "rules/builtin_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/data_base.h"
#include "driver/switches.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "language/variables.h"
#include "base/dir_cache.h"
#include "rules/pattern_rules.h"
#include "language/expand.h"
#include "rules/implicit_search.h"
#include "tests/support/builtin_setup.h"
#include "tests/support/fake_disk_test.h"

namespace {

// Resets the data base on both sides of a test, so that installed rules do not carry over to the
// next one.
class builtin_rules_test : public ::testing::Test {
 protected:
  void SetUp() override { reset_data_base(); }
  void TearDown() override { reset_data_base(); }
  // Called by the tests themselves and not from `SetUp`, so that a test can first set a switch, or
  // install the parts one by one with something of its own between them.
  static void install_all() { install_builtin_rule_set(); }
};

unsigned chain_length(const dep_link* d) {
  unsigned n = 0;
  for (; d; d = d->next) ++n;
  return n;
}

// What the search finds among the built-in rules for a name, with the files
// of the row on disk: the dependencies, and the commands as a run would
// echo them (the tool variables expanded, the automatic variables set).
struct found_rule {
  // The name to search a rule for. It is entered in the file table by the search, not put on the
  // disk by the row.
  const char* goal;
  // Must hold at least one name, because the failure message prints the first.
  std::vector<const char*> files;
  // All the dependencies in the order of the chain, with one blank between them.
  const char* dependencies;
  // The whole script after expansion, compared character by character: the runs of blanks, the
  // line breaks and prefixes such as "@" and "+" all count.
  const char* commands;
};

class builtin_rule_search : public fake_disk_test {
 protected:
  // The dependencies and expanded commands found for `goal`, or "none".
  std::string search(const found_rule& row) {
    file_node* f = add_file(row.goal);
    // A rule found without commands counts as "none" too.
    if (!find_implicit_rule(f, 0) || !f->commands) return "none";
    std::string deps, first;
    for (const dep_link* d = f->dependencies; d; d = d->next) {
      std::string_view n = dep_link_name(d);
      if (first.empty()) first = n;
      deps.append(deps.empty() ? "" : " ").append(n);
    }
    make_file_chain(f);
    // The automatic variables are set by hand, since no command is run here. "$<" is the first
    // dependency and "$^" the joined list: for "x.c" made from "x.w" and "x.ch", they are "x.w"
    // and "x.w x.ch".
    set_file_variable("@", f->name, origin_automatic, false, f);
    set_file_variable("<", first, origin_automatic, false, f);
    set_file_variable("^", deps, origin_automatic, false, f);
    set_file_variable("*", f->pattern_stem ? f->pattern_stem : "", origin_automatic, false, f);
    // For the goal "x.o" with "x.c" on disk this gives "x.c | cc    -c x.c -o x.o".
    return deps + " | " + expand_to_new(f->commands->text, f);
  }

  // Installs the set step by step, so that the suffix list can be emptied between defining the
  // suffix rules and converting them to pattern rules. The built-in pattern rules follow the
  // converted ones, and the limits are counted once all of them are in place.
  void install(bool with_suffix_rules) {
    install_builtin_suffixes();
    install_builtin_suffix_rules();
    define_builtin_tool_variables();
    resolve_dependencies();
    if (!with_suffix_rules) file_table.suffixes_node->dependencies = nullptr;
    convert_suffix_rules();
    install_builtin_pattern_rules();
    count_rule_limits();
  }

  // Runs the rows one after another, with the disk renewed and the rules installed again for each.
  // A row that fails does not stop those after it.
  void expect_found(const std::vector<found_rule>& rows, bool with_suffix_rules) {
    for (const found_rule& row : rows) {
      use_fresh_disk();
      // On disk before the rules are in place: the search takes the
      // directories of the rules' patterns as they were then.
      for (const char* f : row.files) disk.add_file(f);
      install(with_suffix_rules);
      // "none" cannot match by accident, because the expected string contains " | ".
      EXPECT_EQ(search(row), std::string(row.dependencies) + " | " + row.commands)
          << "goal " << row.goal << " from " << row.files[0];
    }
  }
};

// Every suffix rule, each found from the one file it needs.
TEST_F(builtin_rule_search, each_suffix_rule_makes_its_target_from_its_source) {
  expect_found(
      {
          {"x", {"x.o"}, "x.o", "cc   x.o   -o x"},
          {"x", {"x.s"}, "x.s", "cc    x.s   -o x"},
          {"x", {"x.S"}, "x.S", "cc     x.S   -o x"},
          {"x", {"x.c"}, "x.c", "cc     x.c   -o x"},
          {"x", {"x.cc"}, "x.cc", "c++     x.cc   -o x"},
          {"x", {"x.C"}, "x.C", "c++     x.C   -o x"},
          {"x", {"x.f"}, "x.f", "f77    x.f   -o x"},
          {"x", {"x.p"}, "x.p", "pc     x.p   -o x"},
          {"x", {"x.F"}, "x.F", "f77     x.F   -o x"},
          {"x", {"x.r"}, "x.r", "f77     x.r   -o x"},
          {"x", {"x.mod"}, "x.mod", "m2c    -o x -e x x.mod"},
          {"x", {"x.sh"}, "x.sh", "cat x.sh >x \n chmod a+x x"},
          {"x.sym", {"x.def"}, "x.def", "m2c    -o x.sym x.def"},
          {"x.o", {"x.s"}, "x.s", "as   -o x.o x.s"},
          {"x.o", {"x.S"}, "x.S", "cc    -c -o x.o x.S"},
          {"x.o", {"x.c"}, "x.c", "cc    -c x.c -o x.o"},
          {"x.o", {"x.cc"}, "x.cc", "c++    -c x.cc -o x.o"},
          {"x.o", {"x.C"}, "x.C", "c++    -c x.C -o x.o"},
          {"x.o", {"x.f"}, "x.f", "f77   -c x.f -o x.o"},
          {"x.o", {"x.p"}, "x.p", "pc    -c x.p -o x.o"},
          {"x.o", {"x.F"}, "x.F", "f77    -c x.F -o x.o"},
          {"x.o", {"x.r"}, "x.r", "f77    -c x.r -o x.o"},
          {"x.o", {"x.mod"}, "x.mod", "m2c    -o x.o x.mod"},
          {"x.ln", {"x.c"}, "x.c", "lint    -Cx x.c"},
          {"x.ln", {"x.y"}, "x.y", "yacc  x.y \n lint    -Cx ytab.c \n rm -f ytab.c"},
          {"x.ln", {"x.l"}, "x.l", "@rm -f x.c\n lex  -t x.l > x.c\nlint    -i x.c -o x.ln\n rm -f x.c"},
          {"x.c", {"x.y"}, "x.y", "yacc  x.y \n mv -f y.tab.c x.c"},
          {"x.c", {"x.l"}, "x.l", "@rm -f x.c \n lex  -t x.l > x.c"},
          {"x.f", {"x.F"}, "x.F", "f77    -F x.F -o x.f"},
          {"x.f", {"x.r"}, "x.r", "f77    -F x.r -o x.f"},
          {"x.r", {"x.l"}, "x.l", "lex  -t x.l > x.r \n mv -f lex.yy.r x.r"},
          {"x.s", {"x.S"}, "x.S", "cc -E  x.S > x.s"},
          {"x.hdoc", {"x.weldsrc"}, "x.weldsrc", "docweld  x.weldsrc -o x.hdoc"},
          {"x.hdoc", {"x.weld"}, "x.weld", "docweld  x.weld -o x.hdoc"},
          {"x.hdoc", {"x.wldsrc"}, "x.wldsrc", "docweld  x.wldsrc -o x.hdoc"},
          {"x.dvi", {"x.tex"}, "x.tex", "tex x.tex"},
          {"x.dvi", {"x.weldsrc"}, "x.weldsrc", "weld2dvi  x.weldsrc"},
          {"x.dvi", {"x.weld"}, "x.weld", "weld2dvi  x.weld"},
          {"x.dvi", {"x.wldsrc"}, "x.wldsrc", "weld2dvi  x.wldsrc"},
          {"x.c", {"x.w"}, "x.w", "ctangle x.w - x.c"},
          {"x.p", {"x.web"}, "x.web", "tangle x.web"},
          {"x.tex", {"x.w"}, "x.w", "cweave x.w - x.tex"},
          {"x.tex", {"x.web"}, "x.web", "weave x.web"},
      },
      true);
}

// The pattern rules, and the terminal rules that check a file out of a
// version-control file (the suffix rules taken away where one of them would
// be found first).
TEST_F(builtin_rule_search, pattern_and_terminal_rules) {
  // Without the suffix rules, "x.c" with "x.w" and "x.ch" on disk must come from the
  // two-dependency pattern rule, not from the suffix rule that gives "ctangle x.w - x.c". The last
  // four rows find one goal through four different places for its version-control file.
  expect_found(
      {
          {"x.c", {"x.w", "x.ch"}, "x.w x.ch", "ctangle x.w x.ch x.c"},
          {"x.tex", {"x.w", "x.ch"}, "x.w x.ch", "cweave x.w x.ch x.tex"},
          {"x.out", {"x"}, "x", "@rm -f x.out \n cp x x.out"},
          {"(x.o)", {"x.o"}, "x.o", "ar rv (x.o) x.o"},
          {"x.c", {"x.c,v"}, "x.c,v", "+\t\tco  x.c,v x.c"},
          {"x.c", {"RCS/x.c,v"}, "RCS/x.c,v", "+\t\tco  RCS/x.c,v x.c"},
          {"x.c", {"s.x.c"}, "s.x.c", "sccs_get   s.x.c"},
          {"x.c", {"SCCS/s.x.c"}, "SCCS/s.x.c", "sccs_get   SCCS/s.x.c"},
      },
      false);
}

// The tool variables no built-in rule uses, for the makefiles that do.
TEST_F(builtin_rules_test, tool_variables_outside_the_rules) {
  install_all();
  const std::pair<const char*, const char*> tools[] = {
      {"CPP", "cc -E"}, {"ENVARGS", "go32.exe"}, {"F77", "f77"}, {"F77FLAGS", ""}, {"LD", "ld"},
  };
  for (const auto& [name, value] : tools) {
    variable_record* v = find_variable(name);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(v->origin, origin_default) << name;
    // Compares the value as a makefile would see it, after any references in it are expanded.
    EXPECT_EQ(expand_to_new(std::string("$(") + name + ")"), value) << name;
  }
}

TEST_F(builtin_rules_test, installed_rules_and_suffixes) {
  install_all();
  ASSERT_NE(file_table.suffixes_node, nullptr);
  // The exact length of the built-in list; adding or removing a suffix means changing this number.
  EXPECT_EQ(chain_length(file_table.suffixes_node->dependencies), 40u);
  EXPECT_EQ(dep_link_name(file_table.suffixes_node->dependencies), ".out");
  // Nine characters cover ".out", ".a" and the dot of the third suffix, enough to show that the
  // variable begins in the same order as the chain.
  EXPECT_EQ(find_variable("SUFFIXES")->value.substr(0, 9), ".out .a .");
  file_node* c_o = find_file(".c.o");
  ASSERT_TRUE(c_o && c_o->commands);
  EXPECT_STREQ(c_o->commands->text, "$(COMPILE.c) $< $(OUTPUT_OPTION)");
  // Null because these commands come from no makefile.
  EXPECT_EQ(c_o->commands->makefile_name, nullptr);

  // One rule %S per suffix, the converted suffix rules, then 4 + 4 built-ins.
  unsigned terminal = 0, converted_c_o = 0;
  for (const pattern_rule* r = pattern_rules.rule_list_head; r; r = r->next_rule) {
    terminal += r->is_terminal;
    // The chain is tested before its first name is read, since a rule may have no dependencies.
    if (r->target_patterns[0] == "%.o" && r->dep_patterns &&
        dep_link_name(r->dep_patterns) == "%.c")
      ++converted_c_o;
  }
  EXPECT_EQ(terminal, 4u);
  // Exactly one, so a suffix rule that was converted twice would show up as 2.
  EXPECT_EQ(converted_c_o, 1u);
  // The tail shows the order of installation: the version-control rules come last, and the one for
  // "SCCS/s.%" ends the list.
  EXPECT_EQ(pattern_rules.rule_list_tail->target_patterns[0], "%");
  EXPECT_EQ(dep_link_name(pattern_rules.rule_list_tail->dep_patterns), "SCCS/s.%");

  variable_record* cc = find_variable("CC");
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(cc->value, "cc");
  // Recursive, so references in the value are expanded when the variable is used, not when it is
  // defined.
  EXPECT_TRUE(cc->is_recursive);
  EXPECT_EQ(cc->origin, origin_default);
  EXPECT_EQ(find_variable("CXX")->value, "c++");
  EXPECT_EQ(find_variable("YACC")->value, "yacc");
}

// The commands go on ".c.o" after the suffixes are installed and before the suffix rules are, as a
// makefile's own rule would. Comparing pointers shows that the script itself is still there, not
// just equal text.
TEST_F(builtin_rules_test, earlier_commands_are_kept) {
  command_script* own = new command_script;
  own->text = "mine";
  install_builtin_suffixes();
  add_file(".c.o")->commands = own;
  install_builtin_suffix_rules();
  EXPECT_EQ(find_file(".c.o")->commands, own);
}

TEST_F(builtin_rules_test, no_builtin_rules_keeps_only_the_tool_variables) {
  // Must be set before the installation, which is what it changes.
  switches.no_builtin_rules = 1;
  install_all();
  // The suffix node still exists; only its list is empty, and the variable agrees with it.
  ASSERT_NE(file_table.suffixes_node, nullptr);
  EXPECT_EQ(file_table.suffixes_node->dependencies, nullptr);
  EXPECT_EQ(find_variable("SUFFIXES")->value, "");
  EXPECT_EQ(find_file(".c.o"), nullptr);
  EXPECT_EQ(pattern_rules.rule_list_head, nullptr);
  EXPECT_EQ(find_variable("CC")->value, "cc");
}

}  // namespace
