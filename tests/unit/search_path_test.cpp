/*
 * Checks how vpath definitions become search paths and how a name is then looked up through them,
 * on a real directory tree and in the file table. Definitions go into the global search_paths,
 * newest first; build_search_paths puts them into written order and has to run before lookups that
 * rely on that order. The fixture builds a small tree, makes it the current directory and resets
 * the data base around each test, while paths() turns the list into one string to compare.
 */
#include "rules/search_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "driver/data_base.h"
#include "language/file_table.h"
#include "base/dir_cache.h"

namespace {

// The tree holds src/lib/foo.c and lib/b.c. Tests name directories relative to it, so it must be
// the current directory while they run. The process id in its name keeps concurrent test processes
// apart.
class search_path_test : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tav_vpath_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "src/lib");
    std::filesystem::create_directories(dir_ / "lib");
    std::ofstream(dir_ / "src/lib/foo.c") << "";
    std::ofstream(dir_ / "lib/b.c") << "";
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    reset_data_base();
  }
  void TearDown() override {
    // Step out of the tree before it is deleted, so the process is not left in a directory that no
    // longer exists.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    reset_data_base();
  }
  std::filesystem::path dir_, old_;
};

// Each vpath path as "pattern=dir;dir", newest first.
std::string paths() {
  std::string out;
  for (const search_path* p = search_paths.search_path_list; p; p = p->next) {
    out += p->pattern + "=";
    for (std::size_t i = 0; i < p->directories.size(); ++i)
      out += (i ? ";" : "") + std::string(p->directories[i]);
    out += " ";
  }
  return out;
}

// Directories may be separated by blanks or ';', and those that do not exist are left out. A lone
// "/" keeps its slash, although other names lose one trailing slash.
TEST_F(search_path_test, directory_lists_keep_existing_directories) {
  struct {
    const char* text;
    const char* kept;
  } cases[] = {
      {"src;lib", "%.c=src;lib "},
      {"  ;src lib;obj\t. ;", "%.c=src;lib "},  // blanks and ';', "." and missing obj dropped
      {"src/ lib//", "%.c=src;lib/ "},          // one trailing '/' removed
      {"/", "%.c=/ "},
      {"obj .", ""},  // nothing kept: no path at all
  };
  for (const auto& k : cases) {
    // The fixture resets once per test, not per row; without this the paths of earlier rows would
    // show up in the result.
    reset_search_paths();
    define_search_path("%.c", k.text);
    EXPECT_EQ(paths(), k.kept) << k.text;
  }
}

// Defining a pattern twice adds a second entry instead of merging. Leaving out the directories
// removes both `%.c` entries and spares `%.h`; leaving out the pattern as well clears the list.
TEST_F(search_path_test, removing_paths) {
  define_search_path("%.c", "src");
  define_search_path("%.h", "lib");
  define_search_path("%.c", "lib");
  EXPECT_EQ(paths(), "%.c=lib %.h=lib %.c=src ");
  define_search_path("%.c", std::nullopt);
  EXPECT_EQ(paths(), "%.h=lib ");
  define_search_path("%.c", "src");
  define_search_path(std::nullopt, std::nullopt);
  EXPECT_EQ(paths(), "");
}

TEST_F(search_path_test, lookups_in_written_order) {
  define_search_path("%.c", "lib");
  define_search_path("foo.c", "src/lib");
  define_search_path("%", "src");
  build_search_paths();
  EXPECT_EQ(paths(), "%.c=lib foo.c=src/lib %=src ");

  // A hit rewrites the name in place and stores the modification time of the file found.
  std::string name = "b.c";
  file_time t = 0;
  EXPECT_TRUE(find_in_search_paths(name, &t));
  EXPECT_EQ(name, "lib/b.c");
  EXPECT_GT(t, very_old);

  // Neither lib/lib/foo.c nor src/lib/lib/foo.c exists, so the hit comes from the last path, `%`
  // in src.
  name = "lib/foo.c";  // the directory part goes under each directory
  EXPECT_TRUE(find_in_search_paths(name, nullptr));
  EXPECT_EQ(name, "src/lib/foo.c");

  name = "/abs/b.c";
  EXPECT_FALSE(find_in_search_paths(name, nullptr));
  // After a miss the name is unchanged, so a caller can go on using it.
  name = "nosuch.c";
  EXPECT_FALSE(find_in_search_paths(name, nullptr));
  EXPECT_EQ(name, "nosuch.c");
}

TEST_F(search_path_test, the_file_table_can_vouch_for_a_candidate) {
  define_search_path("%", "src");
  build_search_paths();
  add_file("src/made.o");  // mentioned by the makefiles, not on disk
  std::string name = "made.o";
  // A value other than zero, so that the 0 stored for a candidate without a file on disk can be
  // told from no store at all.
  file_time t = 99;
  EXPECT_TRUE(find_in_search_paths(name, &t));
  EXPECT_EQ(name, "src/made.o");
  EXPECT_EQ(t, 0u);

  // A name that is a target itself only takes a candidate that is one too.
  add_file("made.o")->described_as_target = true;
  // The earlier hit turned the name into src/made.o, so it has to be set back.
  name = "made.o";
  EXPECT_FALSE(find_in_search_paths(name, &t));
  find_file("src/made.o")->described_as_target = true;
  EXPECT_TRUE(find_in_search_paths(name, &t));
}

TEST_F(search_path_test, printout) {
  testing::internal::CaptureStdout();
  print_search_paths();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n# VPATH Search Paths\n\n# No `vpath' search paths.\n\n"
            "# No general (`VPATH' variable) search path.\n");
  define_search_path("%.c", "src lib");
  define_search_path("%", "lib");
  // Move the `%` entry, which is the head because it was defined last, into the general path by
  // hand. The list head must advance before the link is cut, or the `%.c` entry would be lost;
  // without the cut that entry would hang from both lists.
  search_paths.general_search_path = search_paths.search_path_list;
  search_paths.search_path_list = search_paths.search_path_list->next;
  search_paths.general_search_path->next = nullptr;
  testing::internal::CaptureStdout();
  print_search_paths();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n# VPATH Search Paths\n\nvpath %.c src;lib\n\n# 1 `vpath' search paths.\n\n"
            "# General (`VPATH' variable) search path:\n# lib\n");
}

}  // namespace
