#include "rules/builtin_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/data_base.h"
#include "driver/switches.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "language/variables.h"
#include "base/dir_cache.h"
#include "rules/pattern_rules.h"
#include "tests/support/builtin_setup.h"

namespace {

class builtin_rules_test : public ::testing::Test {
 protected:
  void SetUp() override { reset_data_base(); }
  void TearDown() override { reset_data_base(); }
  static void install_all() { install_builtin_rule_set(); }
};

unsigned chain_length(const dep_link* d) {
  unsigned n = 0;
  for (; d; d = d->next) ++n;
  return n;
}

TEST_F(builtin_rules_test, table_sizes) {
  EXPECT_EQ(builtin_table_sizes.suffix_rules, 43u);
  EXPECT_EQ(builtin_table_sizes.pattern_rules, 4u);
  EXPECT_EQ(builtin_table_sizes.terminal_rules, 4u);
  EXPECT_EQ(builtin_table_sizes.tool_variables, 55u);
}

TEST_F(builtin_rules_test, installed_rules_and_suffixes) {
  install_all();
  ASSERT_NE(file_table.suffixes_node, nullptr);
  EXPECT_EQ(chain_length(file_table.suffixes_node->dependencies), 40u);
  EXPECT_EQ(dep_link_name(file_table.suffixes_node->dependencies), ".out");
  EXPECT_EQ(find_variable("SUFFIXES")->value.substr(0, 9), ".out .a .");
  file_node* c_o = find_file(".c.o");
  ASSERT_TRUE(c_o && c_o->commands);
  EXPECT_STREQ(c_o->commands->text, "$(COMPILE.c) $< $(OUTPUT_OPTION)");
  EXPECT_EQ(c_o->commands->makefile_name, nullptr);

  // One rule %S per suffix, the converted suffix rules, then 4 + 4 built-ins.
  unsigned terminal = 0, converted_c_o = 0;
  for (const pattern_rule* r = pattern_rules.rule_list_head; r; r = r->next_rule) {
    terminal += r->is_terminal;
    if (r->target_patterns[0] == "%.o" && r->dep_patterns &&
        dep_link_name(r->dep_patterns) == "%.c")
      ++converted_c_o;
  }
  EXPECT_EQ(terminal, 4u);
  EXPECT_EQ(converted_c_o, 1u);
  EXPECT_EQ(pattern_rules.rule_list_tail->target_patterns[0], "%");
  EXPECT_EQ(dep_link_name(pattern_rules.rule_list_tail->dep_patterns), "SCCS/s.%");

  variable_record* cc = find_variable("CC");
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(cc->value, "cc");
  EXPECT_TRUE(cc->is_recursive);
  EXPECT_EQ(cc->origin, origin_default);
  EXPECT_EQ(find_variable("CXX")->value, "c++");
  EXPECT_EQ(find_variable("YACC")->value, "yacc");
}

TEST_F(builtin_rules_test, earlier_commands_are_kept) {
  command_script* own = new command_script;
  own->text = "mine";
  install_builtin_suffixes();
  add_file(".c.o")->commands = own;
  install_builtin_suffix_rules();
  EXPECT_EQ(find_file(".c.o")->commands, own);
}

TEST_F(builtin_rules_test, no_builtin_rules_keeps_only_the_tool_variables) {
  switches.no_builtin_rules = 1;
  install_all();
  ASSERT_NE(file_table.suffixes_node, nullptr);
  EXPECT_EQ(file_table.suffixes_node->dependencies, nullptr);
  EXPECT_EQ(find_variable("SUFFIXES")->value, "");
  EXPECT_EQ(find_file(".c.o"), nullptr);
  EXPECT_EQ(pattern_rules.rule_list_head, nullptr);
  EXPECT_EQ(find_variable("CC")->value, "cc");
}

}  // namespace
