#include "rules/implicit_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/dir_cache.h"
#include "base/switch_values.h"
#include "driver/data_base.h"
#include "driver/switches.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "rules/pattern_rules.h"
#include "rules/search_path.h"
#include "tests/support/fake_disk_test.h"
#include "tests/support/rule_line.h"

namespace {

// A name searched with one rule and some files on disk, and what is found.
struct match_case {
  const char* name;
  const char* rule;
  std::vector<const char*> files;
  const char* deps;  // null: no rule found
  const char* stem;
};

class implicit_search : public fake_disk_test {
 protected:
  // Each case on a fresh disk and data base.
  template <std::size_t n>
  void expect_matches(const match_case (&cases)[n]) {
    for (const match_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " with " + c.rule);
      SetUp();
      rule(c.rule);
      files(c.files);
      file_node* f = search(c.name, c.deps != nullptr);
      EXPECT_EQ(names(f->dependencies), c.deps ? c.deps : "");
      if (c.stem) {
        EXPECT_STREQ(f->pattern_stem, c.stem);
      }
    }
  }

  void files(const std::vector<const char*>& names) {
    for (const char* n : names) disk.add_file(n);
  }

  command_script* rule(const std::string& line, const char* text = "cmd") {
    return define_rule_line(line, text);
  }

  // Runs the search for `name` with the trace captured in `trace`.
  file_node* search(const char* name, bool expect_found = true) {
    count_rule_limits();
    file_node* f = add_file(name);
    switches.debug = 1;
    testing::internal::CaptureStdout();
    bool found = find_implicit_rule(f, 0);
    trace = testing::internal::GetCapturedStdout();
    switches.debug = 0;
    EXPECT_EQ(found, expect_found) << trace;
    return f;
  }

  static std::string names(const dep_link* d) {
    std::string out;
    for (; d; d = d->next) out.append(out.empty() ? "" : " ").append(dep_link_name(d));
    return out;
  }

  std::string trace;
};

TEST_F(implicit_search, first_rule_whose_dependencies_exist_wins_in_pass_zero) {
  rule("%.o: %.c", "compile c");
  command_script* s = rule("%.o: %.s", "assemble");
  files({"foo.s"});
  file_node* f = search("foo.o");
  EXPECT_EQ(names(f->dependencies), "foo.s");
  EXPECT_STREQ(f->pattern_stem, "foo");
  EXPECT_EQ(f->commands, s);
  EXPECT_EQ(f->dependencies->dep_file, find_file("foo.s"));
  EXPECT_EQ(find_file("foo.c"), nullptr);  // no intermediate search
  EXPECT_EQ(trace,
            "Looking for an implicit rule for `foo.o'.\n"
            "Trying pattern rule with stem `foo'.\n"
            "Trying implicit dependency `foo.c'.\n"
            "Trying pattern rule with stem `foo'.\n"
            "Trying implicit dependency `foo.s'.\n");
}

TEST_F(implicit_search, a_failed_search_marks_the_intermediates_impossible) {
  rule("%.o: %.c");
  rule("%.o: %.s");
  rule("%.x: %.c");
  file_node* f = search("foo.o", false);
  EXPECT_EQ(trace,
            "Looking for an implicit rule for `foo.o'.\n"
            "Trying pattern rule with stem `foo'.\n"
            "Trying implicit dependency `foo.c'.\n"
            "Trying pattern rule with stem `foo'.\n"
            "Trying implicit dependency `foo.s'.\n"
            "Trying pattern rule with stem `foo'.\n"
            "Trying implicit dependency `foo.c'.\n"
            "Looking for a rule with intermediate file `foo.c'.\n"
            " Avoiding implicit rule recursion.\n"
            "Trying pattern rule with stem `foo'.\n"
            "Trying implicit dependency `foo.s'.\n"
            "Looking for a rule with intermediate file `foo.s'.\n"
            " Avoiding implicit rule recursion.\n");
  EXPECT_EQ(f->dependencies, nullptr);
  EXPECT_EQ(f->commands, nullptr);
  EXPECT_TRUE(file_is_impossible("foo.c") && file_is_impossible("foo.s"));

  // A later search rejects the name at once, and in neither pass tries it.
  search("foo.x", false);
  EXPECT_EQ(trace,
            "Looking for an implicit rule for `foo.x'.\n"
            "Trying pattern rule with stem `foo'.\n"
            "Rejecting impossible implicit dependency `foo.c'.\n");
}

TEST_F(implicit_search, a_name_the_recursion_cut_off_is_not_impossible) {
  // foo.bak could be made by %.bak: % if that rule were not being tried for
  // foo.bak.bak already; a later search for foo.lst must still make it.
  rule("%.bak: %", "copy");
  rule("%.lst: %.bak", "list");
  files({"foo"});
  search("foo.bak.bak", false);
  EXPECT_FALSE(file_is_impossible("foo.bak"));
  file_node* f = search("foo.lst");
  EXPECT_EQ(names(f->dependencies), "foo.bak");
  EXPECT_TRUE(find_file("foo.bak")->is_intermediate);
  // A failure owed to the recursion below a name counts for that name too.
  SetUp();
  rule("%.bak: %", "copy");
  rule("%.gz: %.bak", "zip");
  rule("%.lst: %.gz", "list");
  files({"foo"});
  search("foo.bak.gz.bak", false);
  EXPECT_FALSE(file_is_impossible("foo.bak.gz") || file_is_impossible("foo.bak"));
  search("foo.lst");
}

TEST_F(implicit_search, a_chain_never_leads_back_to_a_name_it_is_for) {
  // foo.o from foo.c from foo.o: no rule, rather than a loop.
  rule("%.o: %.c", "cc");
  rule("%.c: %.o", "decompile");
  file_node* f = search("foo.o", false);
  EXPECT_EQ(f->dependencies, nullptr);
  EXPECT_FALSE(file_is_impossible("foo.c"));
  // foo.c is not made from foo.y made from foo.c, but from foo.q.
  SetUp();
  rule("%.o: %.c", "cc");
  rule("%.c: %.y", "yacc");
  rule("%.y: %.c", "unyacc");
  command_script* q = rule("%.c: %.q", "q");
  rule("%.q: %.r", "r");
  files({"foo.r"});
  search("foo.o");
  file_node* c = find_file("foo.c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->commands, q);
  EXPECT_EQ(names(c->dependencies), "foo.q");
  EXPECT_EQ(find_file("foo.y"), nullptr);
}

TEST_F(implicit_search, chain_through_an_intermediate_file) {
  command_script* yacc = rule("%.c: %.y", "yacc");
  command_script* cc = rule("%.o: %.c", "cc");
  files({"foo.y"});
  file_node* f = search("foo.o");
  EXPECT_EQ(f->commands, cc);
  EXPECT_EQ(names(f->dependencies), "foo.c");
  file_node* c = find_file("foo.c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(f->dependencies->dep_file, c);
  EXPECT_TRUE(c->is_intermediate && c->implicit_searched);
  EXPECT_FALSE(c->is_precious);
  EXPECT_EQ(c->commands, yacc);
  EXPECT_STREQ(c->pattern_stem, "foo");
  ASSERT_NE(c->dependencies, nullptr);
  EXPECT_EQ(c->dependencies->dep_file, find_file("foo.y"));
  EXPECT_TRUE(c->dependencies->dep_name.empty());
  EXPECT_FALSE(find_file("foo.y")->implicit_searched);
  EXPECT_FALSE(find_file("foo.y")->is_intermediate);
  EXPECT_EQ(trace,
            "Looking for an implicit rule for `foo.o'.\n"
            "Trying pattern rule with stem `foo'.\n"
            "Trying implicit dependency `foo.c'.\n"
            "Trying pattern rule with stem `foo'.\n"
            "Trying implicit dependency `foo.c'.\n"
            "Looking for a rule with intermediate file `foo.c'.\n"
            " Avoiding implicit rule recursion.\n"
            " Trying pattern rule with stem `foo'.\n"
            " Trying implicit dependency `foo.y'.\n");
}

TEST_F(implicit_search, an_intermediate_inherits_precious_from_its_pattern) {
  rule("%.c: %.y");
  rule("%.o: %.c");
  files({"foo.y"});
  add_file("%.c")->is_precious = true;  // .PRECIOUS: %.c
  search("foo.o");
  EXPECT_TRUE(find_file("foo.c")->is_precious);
}

TEST_F(implicit_search, three_links_put_every_intermediate_in_the_table) {
  rule("%.y: %.g", "gen");
  rule("%.c: %.y", "yacc");
  rule("%.o: %.c", "cc");
  files({"foo.g"});
  file_node* f = search("foo.o");
  EXPECT_EQ(names(f->dependencies), "foo.c");
  file_node* c = find_file("foo.c");
  file_node* y = find_file("foo.y");
  ASSERT_TRUE(c && y);
  EXPECT_TRUE(c->is_intermediate && y->is_intermediate);
  EXPECT_EQ(c->dependencies->dep_file, y);
  EXPECT_EQ(names(y->dependencies), "foo.g");
  EXPECT_STREQ(y->commands->text, "gen");
}

// Matching with and without the directory prefix.
TEST_F(implicit_search, names_with_a_directory_prefix) {
  const match_case cases[] = {
      // The target has no '/': matched without the prefix, which goes back in
      // front of the dependencies and of the stem.
      {"src/foo.o", "%.o: %.c", {"src/foo.c"}, "src/foo.c", "src/foo"},
      {"src/foo.o", "%.o: %.c", {"foo.c"}, nullptr, nullptr},
      {"sub/libz.a", "lib%.a: %.c", {"sub/z.c"}, "sub/z.c", "sub/z"},
      {"a/b/x.o", "%.o: %.c", {"a/b/x.c"}, "a/b/x.c", "a/b/x"},
      // A target with a '/' is matched against the whole name.
      {"src/foo.o", "src/%.o: %.c", {"foo.c"}, "foo.c", "foo"},
      {"lib/x/a.o", "x/%.o: %.c", {"x/a.c"}, nullptr, nullptr},
      // A name ending in '/' has no directory prefix.
      {"dir/", "%/: %.mk", {"dir.mk"}, "dir.mk", "dir"},
      // The directory a dependency is looked up in, wherever its last '/'
      // comes from: the stem, the text after the '%', the text before it
      // with the prefix, or a dependency named without '%'.
      {"src/a/b.o", "src/%.o: obj/%.c", {"obj/a/b.c"}, "obj/a/b.c", "a/b"},
      {"foo.o", "%.o: %/main.c", {"foo/main.c"}, "foo/main.c", "foo"},
      {"src/foo.o", "%.o: gen/%.c", {"src/gen/foo.c"}, "src/gen/foo.c", "src/foo"},
      {"src/foo.o", "%.o: inc/c.h %.c", {"inc/c.h", "src/foo.c"}, "inc/c.h src/foo.c", "src/foo"},
      {"src/foo.o", "%.o: inc/c.h %.c", {"src/inc/c.h", "src/foo.c"}, nullptr, nullptr},
      // A match-anything target leaves the prefix out of its stem too.
      {"sub/foo.c", "%:: %,v", {"sub/foo.c,v"}, "sub/foo.c,v", "sub/foo.c"},
      // The name after the prefix must hold the whole target: "o" is no "o%o".
      {"dir/o", "o%o: %.c", {"dir/.c"}, nullptr, nullptr},
  };
  expect_matches(cases);
}

// The texts before and after the '%' are compared whole, not only the bytes
// the rules are indexed by.
TEST_F(implicit_search, the_texts_around_the_percent_match_whole) {
  const match_case cases[] = {
      {"mainsrc.c", "%.tab.c: %.y", {"mai.y"}, nullptr, nullptr},
      {"main.tab.c", "%.tab.c: %.y", {"main.y"}, "main.y", "main"},
      {"xyzfoo.o", "lib%.o: %.c", {"foo.c"}, nullptr, nullptr},
      {"libfoo.o", "lib%.o: %.c", {"foo.c"}, "foo.c", "foo"},
  };
  expect_matches(cases);
}

TEST_F(implicit_search, specific_match_strikes_out_match_anything_rules) {
  rule("%: %.sh", "script");
  rule("%.o: %.c", "cc");
  files({"foo.o.sh", "prog.sh"});
  file_node* f = search("foo.o", false);
  EXPECT_EQ(f->commands, nullptr);
  // A rule with no dependencies and no commands (made from a suffix) notes a
  // specific match too.
  SetUp();
  rule("%: %.sh", "script");
  rule("%.o:", nullptr);
  files({"foo.o.sh", "prog.sh"});
  search("foo.o", false);
  // Without a specific match the match-anything rule applies.
  f = search("prog");
  EXPECT_EQ(names(f->dependencies), "prog.sh");
  EXPECT_STREQ(f->pattern_stem, "prog");
}

TEST_F(implicit_search, match_anything_rules_make_no_intermediate_files) {
  rule("%: %.w", "weave");
  rule("%.o: %.c", "cc");
  files({"foo.c.w"});
  search("foo.o", false);
  EXPECT_EQ(find_file("foo.c"), nullptr);
  EXPECT_TRUE(file_is_impossible("foo.c"));
}

TEST_F(implicit_search, terminal_rules) {
  // Tried in pass 0 only; what they find needs no search of its own.
  rule("%:: RCS/%,v", "co");
  rule("%.o: %.c", "cc");
  files({"RCS/foo.c,v"});
  search("foo.o");
  file_node* c = find_file("foo.c");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->is_intermediate);
  EXPECT_STREQ(c->commands->text, "co");
  EXPECT_EQ(names(c->dependencies), "RCS/foo.c,v");
  EXPECT_TRUE(find_file("RCS/foo.c,v")->implicit_searched);
  EXPECT_FALSE(c->dependencies->found_by_terminal_rule);

  // A terminal rule's dependency is never made by another rule.
  SetUp();
  rule("%:: %.src", "copy");
  rule("%.src: %.raw", "cook");
  files({"x.raw"});
  search("x", false);
  EXPECT_EQ(trace,
            "Looking for an implicit rule for `x'.\n"
            "Trying pattern rule with stem `x'.\n"
            "Trying implicit dependency `x.src'.\n");
}

TEST_F(implicit_search, a_terminal_rule_at_level_zero_marks_its_dependency_searched) {
  rule("%:: s.%", "get");
  files({"s.notes"});
  file_node* f = search("notes");
  EXPECT_TRUE(f->dependencies->dep_file->implicit_searched);
}

TEST_F(implicit_search, other_targets_become_also_makes) {
  rule("%.tab.c %.tab.h %.out: %.y", "bison");
  files({"x.y", "src/p.y"});
  file_node* f = search("x.tab.h");
  EXPECT_EQ(names(f->also_makes), "x.out x.tab.c");
  EXPECT_EQ(f->also_makes->dep_file, find_file("x.out"));
  // A split match makes them in the name's directory.
  f = search("src/p.tab.c");
  EXPECT_EQ(names(f->also_makes), "src/p.out src/p.tab.h");
}

TEST_F(implicit_search, an_intermediate_keeps_the_other_targets_of_its_rule) {
  rule("%.tab.c %.tab.h: %.y", "bison");
  rule("%.o: %.tab.c", "cc");
  files({"p.y"});
  search("p.o");
  file_node* c = find_file("p.tab.c");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->is_intermediate);
  EXPECT_EQ(names(c->also_makes), "p.tab.h");
}

TEST_F(implicit_search, dependencies_come_in_rule_order_ahead_of_existing_ones) {
  rule("%.o: %.c %.h common.h", "cc");
  files({"foo.c", "foo.h", "common.h"});
  count_rule_limits();
  file_node* f = add_file("foo.o");
  f->dependencies = new dep_link;
  f->dependencies->dep_file = add_file("extra.h");
  search("foo.o");
  EXPECT_EQ(names(f->dependencies), "foo.c foo.h common.h extra.h");
  EXPECT_NE(trace.find("Trying rule dependency `common.h'.\n"), std::string::npos) << trace;
}

TEST_F(implicit_search, a_rule_named_dependency_can_be_impossible) {
  rule("%.o: %.c gen.h", "cc");
  rule("%.q: gen.h", "q");
  files({"foo.c"});
  search("foo.o", false);
  EXPECT_TRUE(file_is_impossible("gen.h"));
  search("foo.q", false);
  EXPECT_NE(trace.find("Rejecting impossible rule dependency `gen.h'.\n"), std::string::npos)
      << trace;
}

TEST_F(implicit_search, known_names_count_as_existing) {
  rule("%.o: %.c", "cc");
  add_file("foo.c")->described_as_target = true;
  file_node* f = search("foo.o");
  EXPECT_EQ(f->dependencies->dep_file, find_file("foo.c"));
  EXPECT_FALSE(find_file("foo.c")->is_intermediate);
}

TEST_F(implicit_search, a_double_colon_dependency_gets_no_new_entry) {
  rule("%.o: %.c", "cc");
  file_node* c = add_file("foo.c");
  c->first_double_colon = c;
  search("foo.o");
  EXPECT_EQ(find_file("foo.o")->dependencies->dep_file, c);
  EXPECT_EQ(c->next_double_colon, nullptr);
}

TEST_F(implicit_search, search_paths_supply_dependencies) {
  rule("%.o: %.c", "cc");
  files({"src/foo.c"});
  define_search_path("%.c", "src");
  build_search_paths();
  file_node* f = search("foo.o");
  EXPECT_EQ(names(f->dependencies), "src/foo.c");
  EXPECT_EQ(trace,
            "Looking for an implicit rule for `foo.o'.\n"
            "Trying pattern rule with stem `foo'.\n"
            "Trying implicit dependency `foo.c'.\n"
            "Found dependency as `src/foo.c'.\n");
}

TEST_F(implicit_search, a_pattern_under_a_directory_missing_at_start_up) {
  rule("%.o: gen/%.c", "cc");
  // Not on disk, and not known: nothing to find.
  search("bar.o", false);
  // A target the makefile names there counts as for any other directory.
  add_file("gen/foo.c")->described_as_target = true;
  file_node* f = search("foo.o");
  EXPECT_EQ(names(f->dependencies), "gen/foo.c");
  // A split match looks it up under the name's own directory.
  files({"sub/gen/foo.c"});
  f = search("sub/foo.o");
  EXPECT_EQ(names(f->dependencies), "sub/gen/foo.c");
}

TEST_F(implicit_search, a_rule_with_dependencies_and_no_commands_is_skipped) {
  rule("%.o: %.c", nullptr);
  files({"foo.c"});
  search("foo.o", false);
  EXPECT_EQ(trace, "Looking for an implicit rule for `foo.o'.\n");
}

TEST_F(implicit_search, rule_flags_and_the_scratch_records_are_left_clean) {
  rule("%.c: %.y", "yacc");
  rule("%.o: %.c %.h", "cc");
  files({"foo.y"});
  search("foo.o", false);  // foo.c could be made, foo.h cannot
  for (const pattern_rule* r = pattern_rules.rule_list_head; r; r = r->next_rule)
    EXPECT_FALSE(r->being_tried);
  // The record built for foo.c went with the failed trial.
  EXPECT_EQ(find_file("foo.c"), nullptr);
  EXPECT_FALSE(file_is_impossible("foo.c"));
  EXPECT_TRUE(file_is_impossible("foo.h"));
}

}  // namespace
