/*
 * Checks how a line of text becomes a chain of names. parse_name_list cuts the text into nodes and
 * leaves them in reverse order; glob_name_list expands wildcards and puts the chain back in
 * written order. Tests of the parser alone therefore expect the last name first, and tests through
 * both calls expect the order of the text. The wildcard tests run in a scratch directory with a
 * known set of files.
 */
#include "language/name_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "language/file_table.h"
#include "base/dir_cache.h"

namespace {

template <typename Node>
std::vector<std::string> names(Node* chain) {
  std::vector<std::string> out;
  for (Node* n = chain; n; n = n->next) {
    if constexpr (std::is_same_v<Node, dep_link>)
      out.emplace_back(n->dep_name.view());
    else
      out.push_back(n->name);
  }
  return out;
}

using list = std::vector<std::string>;

TEST(name_list, parse_gives_names_reversed_and_stops_at_the_stop_character) {
  std::string text = "  a b\\ c  d\\:e f: g";
  char* p = text.data();
  name_node* chain = parse_name_list<name_node>(&p, ':', false);
  EXPECT_EQ(names(chain), (list{"f", "d:e", "b c", "a"}));
  EXPECT_EQ(*p, ':');
  free_name_list(chain);
}

TEST(name_list, strip_removes_dot_slash_prefixes) {
  std::string text = "./x .//y ././z ./ .// ./../w x/./y";
  char* p = text.data();
  name_node* chain = parse_name_list<name_node>(&p, '\0', true);
  // Repeated prefixes and extra slashes go too, but a name made of nothing else stays as "./"
  // rather than becoming empty. A "./" further inside, as in "x/./y", is kept.
  EXPECT_EQ(names(chain), (list{"x/./y", "../w", "./", "./", "z", "y", "x"}));
  EXPECT_EQ(*p, '\0');
  free_name_list(chain);

  std::string kept = "./x";
  p = kept.data();
  chain = parse_name_list<name_node>(&p, '\0', false);
  EXPECT_EQ(names(chain), (list{"./x"}));
  free_name_list(chain);
}

TEST(name_list, dependency_nodes_are_a_dependency_chain) {
  std::string text = "b.c a.h";
  char* p = text.data();
  dep_link* chain = glob_name_list(parse_name_list<dep_link>(&p, '\0', true));
  EXPECT_EQ(names(chain), (list{"b.c", "a.h"}));
  for (dep_link* d = chain; d; d = d->next) {
    EXPECT_EQ(d->dep_file, nullptr);
    EXPECT_FALSE(d->remade || d->newer);
  }
  free_name_list(chain);
}

class glob_in_directory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tav_glob_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "sub");
    for (const char* f : {"b.c", "a.c", "B.c", "c.h", ".hidden.c", "sub/x.c"})
      std::ofstream(dir_ / f) << "";
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    // The names used are relative, so anything cached before the change of directory could answer
    // for the wrong place.
    reset_directory_cache();
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    reset_directory_cache();
  }
  std::filesystem::path dir_, old_;
};

TEST_F(glob_in_directory, matches_come_sorted_and_names_keep_written_order) {
  std::string text = "z.o *.c nomatch*.q sub/*.c c.h";
  char* p = text.data();
  name_node* chain = glob_name_list(parse_name_list<name_node>(&p, '\0', true));
  // Byte-wise: upper case before lower; a leading '.' only matches explicitly.
  EXPECT_EQ(names(chain), (list{"z.o", "B.c", "a.c", "b.c", "nomatch*.q", "sub/x.c", "c.h"}));
  free_name_list(chain);
}

TEST_F(glob_in_directory, impossible_names_never_match) {
  // a.c does exist on disk; the mark alone keeps it out of the matches.
  mark_file_impossible("a.c");
  std::string text = "*.c";
  char* p = text.data();
  name_node* chain = glob_name_list(parse_name_list<name_node>(&p, '\0', false));
  EXPECT_EQ(names(chain), (list{"B.c", "b.c"}));
  free_name_list(chain);
}

TEST_F(glob_in_directory, tilde_expands_through_home) {
  std::string home = dir_.string();
  const char* old = std::getenv("HOME");
  // Copied because the setenv below may invalidate the string getenv returned.
  std::string saved = old ? old : "";
  ::setenv("HOME", home.c_str(), 1);
  std::string text = "~/sub/*.c";
  char* p = text.data();
  name_node* chain = glob_name_list(parse_name_list<name_node>(&p, '\0', false));
  EXPECT_EQ(names(chain), (list{home + "/sub/x.c"}));
  free_name_list(chain);
  if (old) ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(glob_in_directory, glob_words_lists_existing_names_only) {
  // Unlike glob_name_list, this drops a plain name or pattern that matches nothing.
  EXPECT_EQ(glob_words("*.c nosuch.c c.h sub/*"), "B.c a.c b.c c.h sub/x.c");
  EXPECT_EQ(glob_words("nosuch.c *.q"), "");
}

}  // namespace
