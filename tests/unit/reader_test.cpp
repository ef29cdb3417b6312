// Reading whole makefiles from a temporary directory: the default goal
// choices, the chain of makefiles read, and the include directories.
#include "reader/reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "driver/data_base.h"
#include "rules/builtin_rules.h"
#include "driver/driver.h"
#include "driver/switches.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "language/variables.h"
#include "tests/support/fake_host.h"

namespace {

class Reader : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/reader_testXXXXXX";
    dir_ = mkdtemp(tmpl);
    reset_state();
  }
  // Clean tables for another makefile within one test.
  void reset_state() {
    reset_data_base();
    file_table.dot_default_file = add_file(".DEFAULT");
    file_table.suffixes_node = add_file(".SUFFIXES");
  }
  void TearDown() override {
    std::string cmd = "rm -rf " + dir_;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // The default goal after reading `text`, or "" for none.
  std::string goal_of(const std::string& text, unsigned flags = 0) {
    EXPECT_EQ(load_one_makefile(write("m.mk", text).c_str(), flags), 1);
    return file_table.default_goal ? file_table.default_goal->name : "";
  }
  std::string dir_;
};

TEST_F(Reader, DefaultGoalChoices) {
  struct {
    const char* makefile;
    const char* goal;
  } cases[] = {
      {"a b: c\n", "a"},
      {".hidden:\n%.o: %.c\nreal:\n", "real"},
      {".dir/x:\nlater:\n", ".dir/x"},            // a '/' lets a leading dot pass
      {".SUFFIXES: x .y\nx:\nx.y:\n.yx:\nxx:\nz:\n", "z"},  // suffixes and their pairs
      {"a:: b\n", "a"},
      {".SUFFIXES: .c\n.c:\n", ""},
  };
  for (auto& c : cases) {
    reset_state();
    EXPECT_EQ(goal_of(c.makefile), c.goal) << c.makefile;
  }
}

TEST_F(Reader, NoDefaultGoalFromMakefilesVariable) {
  EXPECT_EQ(load_one_makefile(write("mf.mk", "first:\n").c_str(),
                              makefile_no_default_goal | makefile_optional),
            1);
  EXPECT_EQ(file_table.default_goal, nullptr);
  EXPECT_EQ(goal_of("second:\n"), "second");
}

TEST_F(Reader, ChainNewestFirstWithSearchedNames) {
  mkdir((dir_ + "/inc").c_str(), 0755);
  write("inc/part.mk", "part:\n");
  std::string main = write("main.mk", "include part.mk\n-include none.mk\n");
  string_list dirs;
  std::string inc = dir_ + "/inc/";
  dirs.items = {inc.c_str(), "/no/such/dir"};
  set_include_directories(&dirs);
  ASSERT_FALSE(include_directories().empty());
  EXPECT_EQ(include_directories()[0], dir_ + "/inc");  // trailing '/' dropped
  for (const std::string& d : include_directories()) EXPECT_NE(d, "/no/such/dir");

  string_list files;
  files.items = {main.c_str()};
  dep_link* chain = load_makefiles(&files);
  ASSERT_TRUE(any_makefile_opened());
  // Newest first: none.mk (optional, never opened), part.mk by its joined
  // path, then main.mk.
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->dep_file->name, "none.mk");
  EXPECT_TRUE(chain->dep_file->missing_ok);
  EXPECT_EQ(chain->makefile_bits, makefile_included | makefile_optional | makefile_no_tilde);
  ASSERT_NE(chain->next, nullptr);
  EXPECT_EQ(chain->next->dep_file->name, dir_ + "/inc/part.mk");
  ASSERT_NE(chain->next->next, nullptr);
  EXPECT_EQ(chain->next->next->dep_file->name, main);
  EXPECT_EQ(chain->next->next->makefile_bits, 0u);
  EXPECT_EQ(chain->next->next->next, nullptr);
  EXPECT_STREQ(files.items[0], chain->next->next->dep_file->name.c_str());
  // The entry names its makefile by a copy, which a later rename of the
  // record (through a search path) leaves intact.
  move_file_name(chain->next->next->dep_file, dir_ + "/a/much/longer/directory/name/main.mk");
  EXPECT_EQ(files.items[0], main);
  EXPECT_NE(find_file("part"), nullptr);
}

// The dependencies a static pattern rule gives each target, by name.
TEST_F(Reader, StaticPatternDependencies) {
  goal_of("x.o lib.o: %.o: %.c hdr\nx: x%: % %.h\n");
  auto deps_of = [](const char* target) {
    std::string out;
    for (dep_link* d = find_file(target)->dependencies; d; d = d->next)
      out += "[" + std::string(dep_link_name(d)) + "]";
    return out;
  };
  EXPECT_EQ(deps_of("x.o"), "[x.c][hdr]");
  EXPECT_EQ(deps_of("lib.o"), "[lib.c][hdr]");
  // An empty stem leaves a lone '%' naming nothing; no empty name is kept.
  EXPECT_EQ(deps_of("x"), "[.h]");
}

// A makefile's record may be renamed later (found through a search path);
// the scripts read from it still name the makefile as it was read.
TEST_F(Reader, ScriptsKeepTheMakefileNameThroughARename) {
  goal_of("all:\n\techo\n");
  std::string path = dir_ + "/m.mk";
  const command_script* script = find_file("all")->commands;
  ASSERT_NE(script, nullptr);
  move_file_name(find_file(path), dir_ + "/a/much/longer/directory/name/m.mk");
  EXPECT_STREQ(script->makefile_name, path.c_str());
}

// Makefiles come from the host, so an in-memory one is read like any other,
// included ones searched for in the include directories.
TEST_F(Reader, ReadsThroughTheHost) {
  fake_host fake;
  fake.write_file("/work/main.mk", "include part.mk\nmain: x\n");
  fake.write_file("/inc/part.mk", "part: $(wildcard *.c)\n");
  fake.add_file("/work/x.c");
  ASSERT_TRUE(fake.change_directory("/work"));
  set_host(&fake);
  string_list dirs;
  dirs.items = {"/inc"};
  set_include_directories(&dirs);
  EXPECT_EQ(load_one_makefile("main.mk", 0), 1);
  set_host(nullptr);
  ASSERT_NE(file_table.default_goal, nullptr);
  EXPECT_EQ(file_table.default_goal->name, "part");
  ASSERT_NE(find_file("/inc/part.mk"), nullptr);
  ASSERT_NE(find_file("part")->dependencies, nullptr);
  EXPECT_EQ(dep_link_name(find_file("part")->dependencies), "x.c");
  EXPECT_NE(find_file("main"), nullptr);
}

TEST_F(Reader, LineNumbersAfterDefine) {
  testing::internal::CaptureStderr();
  goal_of("define v\na \\\nb\nendef\noverride\nall:\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), dir_ + "/m.mk:5: empty `override' directive\n");
  variable_record* v = find_variable("v");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->value, "a b");
  EXPECT_TRUE(v->is_recursive);
}

}  // namespace
