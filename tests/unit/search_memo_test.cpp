// The memo of failed implicit rule searches: a name searched through the
// memo must end as its full search would, in every record the search leaves
// (rule or none, impossible names, the printout's counts). Each scenario runs
// twice, without the trace (the memo answers where it can) and with it (every
// search is made in full), and the two must agree.
#include "rules/search_memo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/dir_cache.h"
#include "base/switch_values.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "rules/implicit_search.h"
#include "rules/pattern_rules.h"
#include "tests/support/fake_disk_test.h"
#include "tests/support/rule_line.h"

namespace {

class search_memo : public fake_disk_test {
 protected:
  void rule(const std::string& line) { define_rule_line(line); }

  // Rules like the built-in ones: objects from sources, sources from
  // grammars, programs from either, and the version-control rules.
  void usual_rules() {
    rule("%.o: %.c");
    rule("%.c: %.y");
    rule("%: %.o");
    rule("%: %.c");
    rule("% :: %,v");
    rule("% :: RCS/%,v");
    rule("% :: s.%");
  }

  // What a search left: rule found or not, its dependencies, and the
  // impossible names as the cache says and counts them.
  std::string search(const std::string& name) {
    file_node* f = add_file(name);
    bool found = find_implicit_rule(f, 0);
    f->implicit_searched = true;
    std::string out = name + (found ? ": " : ": none");
    for (dep_link* d = f->dependencies; d; d = d->next) out += " " + std::string(dep_link_name(d));
    return out + "\n";
  }

  // The same with all a found rule installs: each dependency with its
  // flags (order-only, after .WAIT, searched no more, intermediate), the
  // stem, the commands and the other targets.
  std::string search_in_detail(const std::string& name) {
    file_node* f = add_file(name);
    bool found = find_implicit_rule(f, 0);
    f->implicit_searched = true;
    std::string out = name + (found ? ":" : ": none");
    for (dep_link* d = f->dependencies; d; d = d->next) {
      out += " " + std::string(dep_link_name(d));
      if (d->order_only) out += "|o";
      if (d->wait_before) out += "|w";
      if (d->found_by_terminal_rule || (d->dep_file && d->dep_file->implicit_searched))
        out += "|t";
      if (d->dep_file && d->dep_file->is_intermediate) out += "|i";
    }
    if (f->pattern_stem) out += std::string(" stem ") + f->pattern_stem;
    if (f->commands) out += " cmd";
    for (dep_link* d = f->also_makes; d; d = d->next) out += " also " + std::string(dep_link_name(d));
    return out + "\n";
  }

  static std::string impossible(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += n + (file_is_impossible(n) ? " impossible\n" : "\n");
    return out;
  }

  static std::string directories() {
    testing::internal::CaptureStdout();
    print_directories();
    std::fflush(stdout);
    // Inodes differ from disk to disk.
    return std::regex_replace(testing::internal::GetCapturedStdout(),
                              std::regex(" \\(device [0-9]+, inode [0-9]+\\)"), "");
  }

  // Runs the scenario without and with full searches; gives what the first
  // run left, after checking that the second left the same.
  std::string both_ways(const std::function<std::string()>& scenario) {
    use_fresh_disk();
    std::string memo_run = scenario();
    memo_run += directories();
    use_fresh_disk();
    switches.debug = 1;
    testing::internal::CaptureStdout();
    std::string full_run = scenario();
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    switches.debug = 0;
    full_run += directories();
    EXPECT_EQ(memo_run, full_run);
    return memo_run;
  }

  // Stems the memo marked impossible in the current directory.
  static std::size_t replayed() {
    directory_listing* l = listing_of_directory(".");
    std::size_t n = 0;
    if (l)
      for (const impossible_family* f : l->families) n += f->stems.size();
    return n;
  }
};

TEST_F(search_memo, names_of_one_shape_fail_alike_with_their_marks_kept_as_stems) {
  std::size_t stems = 0;
  both_ways([&] {
    usual_rules();
    count_rule_limits();
    for (const char* n : {"alpha", "beta", "gamma", "delta"}) disk.add_file(n);
    std::string out;
    for (const char* n : {"alpha", "beta", "gamma", "delta"}) out += search(n);
    out += impossible({"alpha.o", "beta.o", "beta.c", "delta.y", "delta", "beta.o,v"});
    if (!switches.debug) stems = replayed();
    return out;
  });
  EXPECT_EQ(stems, 3u);  // all but the first
}

TEST_F(search_memo, a_name_some_of_whose_names_are_known_is_searched_in_full) {
  std::string out = both_ways([&] {
    usual_rules();
    count_rule_limits();
    // b has a source, c an object the makefile names, d an SCCS file, e a
    // grammar marked impossible by an earlier search, f an object in a
    // subdirectory of the same name.
    for (const char* n : {"aaaa", "bbbb", "bbbb.c", "cccc", "dddd", "s.dddd", "eeee", "ffff"})
      disk.add_file(n);
    disk.add_file("RCS/ffff.o,v");
    add_file("cccc.o");
    std::string out = search("aaaa") + search("eeee.c");
    for (const char* n : {"bbbb", "cccc", "dddd", "eeee", "ffff"}) out += search(n);
    return out;
  });
  EXPECT_NE(out.find("bbbb:  bbbb.c"), std::string::npos) << out;
  EXPECT_NE(out.find("dddd:  s.dddd"), std::string::npos) << out;
}

TEST_F(search_memo, sources_made_during_the_run_are_found) {
  std::string out = both_ways([&] {
    usual_rules();
    count_rule_limits();
    for (const char* n : {"aaaa", "bbbb", "cccc"}) disk.add_file(n);
    std::string out = search("aaaa");
    // A command made bbbb.c; the engine tells the cache of cccc.y, a
    // target it made.
    disk.add_file("bbbb.c");
    disk.set_modified("/work", disk.clock + 10 * fake_host::second);
    note_files_changed();
    disk.add_file("cccc.y");
    refresh_cached_name("cccc.y");
    return out + search("bbbb") + search("cccc");
  });
  EXPECT_NE(out.find("bbbb:  bbbb.c"), std::string::npos) << out;
  EXPECT_NE(out.find("cccc:  cccc.o"), std::string::npos) << out;
}

TEST_F(search_memo, a_stem_for_which_two_names_may_be_one_is_searched_in_full) {
  // aaaa + "ab" and "a" + aaaa + "b" are one name, so the search marks it
  // once and then rejects it; for xyza they are two.
  both_ways([&] {
    rule("%: %ab");
    rule("%: a%b");
    count_rule_limits();
    for (const char* n : {"xyza", "aaaa", "uvwa"}) disk.add_file(n);
    return search("xyza") + search("aaaa") + search("uvwa") +
           impossible({"aaaaab", "xyzaab", "axyzab"});
  });
}

TEST_F(search_memo, names_in_other_directories_or_of_other_ends_are_not_taken_alike) {
  both_ways([&] {
    usual_rules();
    count_rule_limits();
    for (const char* n : {"d1/aaaa", "d1/bbbb", "d2/aaaa", "d2/bbbb.c", "d2/bbbb", "x.c", "y.c"})
      disk.add_file(n);
    disk.add_file("d2/y.y");
    std::string out;
    for (const char* n : {"d1/aaaa", "d1/bbbb", "d2/aaaa", "d2/bbbb", "x.c", "y.c", "d2/x.c", "d2/y.c"})
      out += search(n);
    return out;
  });
}

// Objects: the memo gives the candidate a search chose, for names whose
// failing candidates (here %.f) have unknown names; the rest are searched in
// full. Each rule set has its flags carried from the patterns.
TEST_F(search_memo, objects_of_one_shape_choose_the_same_rule_with_its_flags) {
  const std::vector<std::vector<std::string>> rule_sets = {
      {"%.o: %.f", "%.o %.lst: %.c | %.h", "%.c: %.y"},
      {"%.o: %.f", "%.o:: %.c .WAIT %.h"},
      {"%.o: %.f", "%.o: %.c", "%.o: %.s"},
  };
  for (const auto& rules : rule_sets) {
    std::size_t reached = 0;
    std::string out = both_ways([&] {
      for (const std::string& r : rules) rule(r);
      count_rule_limits();
      for (const char* n : {"a1.c", "a1.h", "b2.c", "b2.h", "c3.c", "c3.h", "sub/d4.c", "sub/d4.h",
                            "sub/e5.c", "sub/e5.h", "f6.f", "f6.c", "f6.h", "g7.y", "g7.h", "h8.s",
                            "h8.h", "j9.h"})
        disk.add_file(n);
      add_file("j9.c");  // the makefile names it
      std::string out;
      for (const char* n : {"a1.o", "b2.o", "c3.o", "sub/d4.o", "sub/e5.o", "f6.o", "g7.o", "h8.o",
                            "j9.o", "k0.o", "a1.o.o"})
        out += search_in_detail(n);
      if (!switches.debug) reached = search_memo_answers().reached;
      return out;
    });
    SCOPED_TRACE(rules[1]);
    EXPECT_NE(out.find("b2.o: b2.c"), std::string::npos) << out;
    EXPECT_NE(out.find("f6.o: f6.f stem f6 cmd"), std::string::npos) << out;
    EXPECT_GE(reached, 3u);  // b2, c3, sub/e5 at least
  }
}

// A failing candidate's name made during the run, or the chosen one's
// deleted, turns the search to another rule.
TEST_F(search_memo, objects_whose_names_change_during_the_run_are_searched_anew) {
  std::string out = both_ways([&] {
    rule("%.o: %.f");
    rule("%.o: %.c");
    rule("%.o: %.s");
    count_rule_limits();
    for (const char* n : {"aaaa.c", "bbbb.c", "cccc.c", "dddd.c", "eeee.c", "eeee.s"})
      disk.add_file(n);
    std::string out = search_in_detail("aaaa.o") + search_in_detail("bbbb.o");
    // Commands made dddd.f; the engine tells the cache of cccc.f, a target
    // it made, and of eeee.c, one it deleted.
    disk.add_file("dddd.f");
    disk.set_modified("/work", disk.clock + 10 * fake_host::second);
    note_files_changed();
    disk.add_file("cccc.f");
    refresh_cached_name("cccc.f");
    disk.remove_file("eeee.c");
    refresh_cached_name("eeee.c");
    return out + search_in_detail("cccc.o") + search_in_detail("dddd.o") + search_in_detail("eeee.o");
  });
  EXPECT_NE(out.find("cccc.o: cccc.f"), std::string::npos) << out;
  EXPECT_NE(out.find("dddd.o: dddd.f"), std::string::npos) << out;
  EXPECT_NE(out.find("eeee.o: eeee.s"), std::string::npos) << out;
}

// The memo takes names alike only where they agree in every byte the
// search read: `lib%.o` read the first three.
TEST_F(search_memo, objects_whose_ends_differ_are_searched_by_their_own_ends) {
  std::string out = both_ways([&] {
    rule("lib%.o: %.z");
    rule("%.o: %.c");
    count_rule_limits();
    for (const char* n : {"abcdef.c", "abcxyz.c", "libxyz.c", "xyz.z"}) disk.add_file(n);
    return search_in_detail("abcdef.o") + search_in_detail("abcxyz.o") +
           search_in_detail("libxyz.o");
  });
  EXPECT_NE(out.find("libxyz.o: xyz.z stem xyz"), std::string::npos) << out;
}

}  // namespace
