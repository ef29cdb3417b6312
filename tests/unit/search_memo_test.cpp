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
#include <sstream>
#include <string>
#include <vector>

#include "base/dir_cache.h"
#include "base/switch_values.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "rules/implicit_search.h"
#include "rules/pattern_rules.h"
#include "tests/support/fake_disk_test.h"

namespace {

class search_memo : public fake_disk_test {
 protected:
  // A rule "TARGETS: DEPS" (blank-separated) with commands; "::" makes it
  // terminal.
  void rule(const std::string& line) {
    std::size_t colon = line.find(':');
    bool terminal = line.compare(colon, 2, "::") == 0;
    std::vector<std::string> targets;
    std::istringstream t(line.substr(0, colon));
    for (std::string w; t >> w;) targets.push_back(w);
    dep_link* deps = nullptr;
    dep_link** tail = &deps;
    std::istringstream d(line.substr(colon + (terminal ? 2 : 1)));
    for (std::string w; d >> w; tail = &(*tail)->next) {
      *tail = new dep_link;
      (*tail)->dep_name = w;
    }
    auto* s = new command_script;
    s->text = "cmd";
    define_pattern_rule(targets, nullptr, terminal, deps, s, true);
  }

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

}  // namespace
