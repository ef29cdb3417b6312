/*
 * Checks the global list of pattern rules: adding and replacing rules, freeing them, converting
 * suffix rules, counting limits and printing. Rules go in through define_pattern_rule, and most
 * tests then compare the whole list, rendered as text by rule_list(), because the position of a
 * rule matters as much as its presence. The list, its counters and the file table are shared by
 * the tests, so the fixture resets them around each one.
 */
#include "rules/pattern_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/data_base.h"
#include "rules/builtin_rules.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "base/dir_cache.h"

namespace {

class pattern_rules_test : public ::testing::Test {
 protected:
  void SetUp() override { reset_data_base(); }
  void TearDown() override { reset_data_base(); }
};

// Nested calls read in list order: dep("%.c", dep("%.h")) puts %.c first. The tests do not free
// these nodes after handing them over.
dep_link* dep(const char* name, dep_link* next = nullptr) {
  dep_link* d = new dep_link;
  d->dep_name = name;
  d->next = next;
  return d;
}

command_script* script(const char* text) {
  command_script* s = new command_script;
  s->text = text;
  s->makefile_name = "mk";
  s->line_number = 1;
  return s;
}

// Shorthand for a rule with one target. The result is true when the rule was added, and false when
// an identical one was there and override_existing is false.
bool define(const char* target, dep_link* deps, command_script* s, bool override_existing,
            bool terminal = false) {
  return define_pattern_rule({target}, nullptr, terminal, deps, s, override_existing);
}

// Each rule as "targets: deps" (":" doubled for a terminal rule), one a line.
std::string rule_list() {
  std::string out;
  for (const pattern_rule* r = pattern_rules.rule_list_head; r; r = r->next_rule) {
    for (const std::string& t : r->target_patterns) out += t + " ";
    out += r->is_terminal ? "::" : ":";
    for (const dep_link* d = r->dep_patterns; d; d = d->next)
      out.append(" ").append(dep_link_name(d));
    out += "\n";
  }
  return out;
}

TEST_F(pattern_rules_test, identical_rule_is_replaced_at_the_end_with_override) {
  command_script* first = script("a");
  command_script* second = script("b");
  EXPECT_TRUE(define("%.o", dep("%.c"), first, true));
  EXPECT_TRUE(define("%.x", dep("%.y"), nullptr, true));
  EXPECT_TRUE(define("%.o", dep("%.c"), second, true));
  EXPECT_EQ(rule_list(), "%.x : %.y\n%.o : %.c\n");
  // The texts of both %.o rules look alike in rule_list(), so the script pointer shows which of
  // the two survived.
  EXPECT_EQ(pattern_rules.rule_list_tail->script, second);

  // Without override the existing rule stays where it is.
  EXPECT_FALSE(define("%.x", dep("%.y"), script("c"), false));
  EXPECT_EQ(rule_list(), "%.x : %.y\n%.o : %.c\n");
  // Different dependencies or targets make a different rule.
  EXPECT_TRUE(define("%.o", dep("%.c", dep("%.h")), nullptr, false));
  EXPECT_TRUE(define("%.q", dep("%.c"), nullptr, false));
  EXPECT_EQ(pattern_rules.num_pattern_rules, 4u);
}

// An old rule counts as identical when its dependencies match and all its targets equal one and
// the same target of the new rule. The search runs in list order and removes a single rule, so the
// outcome depends on what stands first.
TEST_F(pattern_rules_test, identity_takes_the_first_rule_whose_targets_all_equal_one_target) {
  auto multi = [](std::vector<std::string> targets, bool override_existing) {
    return define_pattern_rule(std::move(targets), nullptr, false, dep("x"), nullptr,
                               override_existing);
  };
  define("%.b", dep("x"), nullptr, true);
  define("%.a", dep("x"), nullptr, true);
  define("%.a", dep("y"), nullptr, true);
  EXPECT_TRUE(multi({"%.a", "%.b"}, true));  // the earlier %.b goes, %.a stays
  EXPECT_EQ(rule_list(), "%.a : x\n%.a : y\n%.a %.b : x\n");
  // The %.a %.b rule added just before is not a match, even for itself: its two targets differ
  // from each other. The search finds "%.a : x" instead, and two equal %.a %.b rules remain.
  EXPECT_TRUE(multi({"%.a", "%.b"}, true));  // now %.a goes: the other targets differ
  EXPECT_EQ(rule_list(), "%.a : y\n%.a %.b : x\n%.a %.b : x\n");
  EXPECT_TRUE(define("%.a", dep("x"), nullptr, false));  // no rule has only %.a with x
  EXPECT_TRUE(multi({"%.c", "%.c"}, true));
  EXPECT_FALSE(define("%.c", dep("x"), nullptr, false));  // all targets equal %.c

  // A rule freed from the middle of the list is forgotten, and the list
  // stays linked both ways for later replacements.
  pattern_rule* second = pattern_rules.rule_list_head->next_rule;
  // The list holds five rules here, and the second is the first of the two %.a %.b rules. The
  // caller passes the predecessor along with the rule to free.
  free_pattern_rule(second, pattern_rules.rule_list_head);
  EXPECT_TRUE(define("%.a", dep("y"), nullptr, true));
  EXPECT_TRUE(define("%.a", dep("x"), nullptr, true));
  EXPECT_EQ(rule_list(), "%.a %.b : x\n%.c %.c : x\n%.a : y\n%.a : x\n");
  EXPECT_EQ(pattern_rules.num_pattern_rules, 4u);
  // With four rules, three steps back from the tail must reach the head; this proves the backward
  // links, which rule_list() never follows.
  EXPECT_EQ(pattern_rules.rule_list_tail->previous_rule->previous_rule->previous_rule,
            pattern_rules.rule_list_head);
}

TEST_F(pattern_rules_test, terminal_flag_and_percent_positions) {
  EXPECT_TRUE(define_pattern_rule({"a%b", "x\\%y%z"}, nullptr, true, nullptr, nullptr, true));
  const pattern_rule* r = pattern_rules.rule_list_head;
  EXPECT_TRUE(r->is_terminal);
  EXPECT_EQ(r->target_patterns[1], "x%y%z");  // the quoting backslash is gone
  // A tail is the index just after the '%' that acts as the wildcard. In "a%b" that is 2. In
  // "x%y%z" the first '%' was quoted and is plain text, so the one at index 3 counts and the tail
  // is 4.
  EXPECT_EQ(r->target_tails[0], 2u);
  EXPECT_EQ(r->target_tails[1], 4u);
  EXPECT_EQ(r->target_lengths[1], 5u);
}

TEST_F(pattern_rules_test, free_unlinks_and_rejects_a_predecessor_for_the_head) {
  define("%.a", nullptr, nullptr, true);
  define("%.b", nullptr, nullptr, true);
  define("%.c", nullptr, nullptr, true);
  pattern_rule* head = pattern_rules.rule_list_head;
  // The death test runs the call in a child process, so the list here still has all three rules
  // afterwards.
  EXPECT_DEATH(free_pattern_rule(head, head->next_rule), "internal error");
  free_pattern_rule(pattern_rules.rule_list_tail, head->next_rule);
  EXPECT_EQ(rule_list(), "%.a :\n%.b :\n");
  EXPECT_EQ(pattern_rules.rule_list_tail, head->next_rule);
  // The head has no predecessor, which is passed as nullptr.
  free_pattern_rule(head, nullptr);
  EXPECT_EQ(rule_list(), "%.b :\n");
}

// The suffix list ".c .a .o" with rules ".c.o", ".c.a" and ".c".
void suffixes_with_rules() {
  file_table.suffixes_node = add_file(".SUFFIXES");
  file_table.suffixes_node->dependencies = dep(".c", dep(".a", dep(".o")));
  for (const char* t : {".c.o", ".c.a", ".c"}) add_file(t)->commands = script(t);
  // Called once the suffix list and the rule targets are all entered, and before the tests convert
  // them.
  resolve_dependencies();
}

TEST_F(pattern_rules_test, suffix_rules_convert_in_list_order) {
  suffixes_with_rules();
  convert_suffix_rules();
  // Each suffix in turn gives a rule without dependencies, followed by the rules that start from
  // it. For .c these are the single-suffix rule "% : %.c", then .a before .o as in the suffix
  // list, although .c.o was entered first. The .c.a rule yields two: one for the archive member
  // form "(%.o)" and one for plain "%.a".
  EXPECT_EQ(rule_list(),
            "%.c :\n"
            "% : %.c\n"
            "(%.o) : %.c\n"
            "%.a : %.c\n"
            "%.o : %.c\n"
            "%.a :\n"
            "%.o :\n");
}

TEST_F(pattern_rules_test, a_makefile_pattern_rule_wins_over_a_suffix_rule) {
  command_script* own = script("own");
  // Defined before the conversion, so .c.o meets an identical rule already in the list and must
  // leave it, with its script, in place.
  define("%.o", dep("%.c"), own, true);
  suffixes_with_rules();
  convert_suffix_rules();
  const pattern_rule* r = pattern_rules.rule_list_head;
  EXPECT_EQ(r->target_patterns[0], "%.o");
  EXPECT_EQ(r->script, own);
  EXPECT_EQ(rule_list().find("%.o : %.c"), 0u);
  EXPECT_EQ(rule_list().rfind("%.o : %.c"), 0u);  // only once
}

TEST_F(pattern_rules_test, limits_drop_rules_under_a_missing_absolute_directory) {
  // One absolute dependency in a missing directory is enough to drop the whole rule, both targets
  // included.
  define_pattern_rule({"%.o", "%.p"}, nullptr, false, dep("%.c", dep("/nonexistent-tav/%.c")),
                      nullptr, true);
  // A missing relative directory only marks the dependency; the rule itself stays.
  define("%.x", dep("no-such-sub/%.c", dep("%.hh")), nullptr, true);
  define("%.y", dep("/tmp/%.c"), nullptr, true);
  count_rule_limits();
  EXPECT_EQ(rule_list(), "%.x : no-such-sub/%.c %.hh\n%.y : /tmp/%.c\n");
  EXPECT_EQ(pattern_rules.num_pattern_rules, 2u);
  EXPECT_EQ(pattern_rules.most_rule_targets, 2u);  // counted before it was dropped
  EXPECT_EQ(pattern_rules.most_rule_deps, 2u);
  // The longest dependency also comes from the dropped rule: 20 characters, against 15 for
  // "no-such-sub/%.c".
  EXPECT_EQ(pattern_rules.longest_rule_dep, std::string("/nonexistent-tav/%.c").size());
  const dep_link* d = pattern_rules.rule_list_head->dep_patterns;
  EXPECT_TRUE(d->in_missing_dir);
  EXPECT_FALSE(d->next->in_missing_dir);  // no directory part
  EXPECT_FALSE(pattern_rules.rule_list_tail->dep_patterns->in_missing_dir);
}

TEST_F(pattern_rules_test, printout) {
  testing::internal::CaptureStdout();
  print_pattern_rules();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n# Implicit Rules\n\n# No implicit rules.\n");

  define_pattern_rule({"%.a", "%.b"}, nullptr, false, dep("%.c", dep("x")), nullptr, true);
  define("%", dep("RCS/%,v"), nullptr, true, true);
  testing::internal::CaptureStdout();
  print_pattern_rules();
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "\n# Implicit Rules\n\n%.a %.b: %.c x\n\n%:: RCS/%,v\n\n# 2 implicit rules, 1 terminal.\n");
}

TEST_F(pattern_rules_test, printout_checks_the_rule_count) {
  define("%.a", nullptr, nullptr, true);
  // Falsified on purpose: the printout counts the rules as it walks the list, finds 1, and exits
  // with status 2 on the mismatch.
  pattern_rules.num_pattern_rules = 5;
  EXPECT_EXIT(print_pattern_rules(), ::testing::ExitedWithCode(2),
              "BUG: num_pattern_rules wrong!  5 != 1");
}

}  // namespace
