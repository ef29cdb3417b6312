// The one reset: after a start-up's worth of records it leaves nothing
// behind, so the same start-up gives the same data base again.
#include "driver/data_base.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/dir_cache.h"
#include "base/run_identity.h"
#include "base/switch_values.h"
#include "driver/driver.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "language/variables.h"
#include "reader/reader.h"
#include "rules/builtin_rules.h"
#include "rules/pattern_rules.h"
#include "rules/search_path.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAV_HAS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAV_HAS_SANITIZER 1
#endif
#endif
#ifdef TAV_HAS_SANITIZER
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

std::size_t bytes_in_use() {
#ifdef TAV_HAS_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// What start-up installs, with a little of each kind a makefile adds.
unsigned start_up() {
  install_builtin_suffixes();
  install_builtin_suffix_rules();
  install_builtin_variables();
  define_builtin_tool_variables();
  file_table.default_goal = add_file("all");
  file_table.dot_default_file = add_file(".DEFAULT");
  set_variable("mine", "1", origin_makefile, false);
  export_all_variables = true;
  define_search_path("%.c", ".");
  set_include_directories(nullptr);
  switches.keep_going = 1;
  run_identity::program_label = "tmake";
  run_identity::nesting_level = 2;
  static const unsigned long line = 3;
  reading_file_name = "m.mk";
  reading_line_number = &line;
  resolve_dependencies();
  convert_suffix_rules();
  install_builtin_pattern_rules();
  count_rule_limits();
  return pattern_rules.num_pattern_rules;
}

TEST(DataBase, ResetForgetsEverything) {
  reset_data_base();
  unsigned rules = start_up();
  ASSERT_GT(rules, 0u);
  find_directory_entry(".");

  reset_data_base();
  EXPECT_EQ(file_table.bucket_records, 0u);
  EXPECT_EQ(find_file(".SUFFIXES"), nullptr);
  EXPECT_EQ(file_table.default_goal, nullptr);
  EXPECT_EQ(file_table.dot_default_file, nullptr);
  EXPECT_EQ(file_table.suffixes_node, nullptr);
  EXPECT_EQ(find_variable("mine"), nullptr);
  EXPECT_EQ(find_variable("CC"), nullptr);
  EXPECT_FALSE(export_all_variables);
  EXPECT_EQ(pattern_rules.rule_list_head, nullptr);
  EXPECT_EQ(pattern_rules.num_pattern_rules, 0u);
  EXPECT_EQ(search_paths.search_path_list, nullptr);
  EXPECT_EQ(directory_cache.directory_index.find("."), nullptr);
  EXPECT_TRUE(include_directories().empty());
  EXPECT_FALSE(any_makefile_opened());
  EXPECT_EQ(switches.keep_going, 0);
  EXPECT_EQ(run_identity::program_label, "make");
  EXPECT_EQ(run_identity::nesting_level, 0u);
  EXPECT_EQ(driver::goal_list, nullptr);
  EXPECT_EQ(reading_file_name, nullptr);
  EXPECT_EQ(reading_line_number, nullptr);

  // No rule of the first start-up (converted suffix rules included) is
  // still known, so none stops an identical rule from being added again.
  EXPECT_EQ(start_up(), rules);
  reset_data_base();
}

// Data bases one after another (the fuzzing harnesses read millions) take
// no more memory than one: every kind of record a makefile makes is freed.
TEST(DataBase, ResetFreesWhatADataBaseTook) {
  char dir[] = "/tmp/data_base_testXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string mk = std::string(dir) + "/m.mk";
  std::string inc = std::string(dir) + "/inc.mk";
  if (std::FILE* f = std::fopen(inc.c_str(), "w")) {
    std::fputs("from_inc = yes\n", f);
    std::fclose(f);
  }
  if (std::FILE* f = std::fopen(mk.c_str(), "w")) {
    std::fprintf(f,
                 "include %s\n"
                 "objs = a.o b.o c.o\n"
                 "all: $(objs) ; @echo $@ with a rather long command line of its own\n"
                 "$(objs): %%.o: %%.c head.h\n\tcc -c $<\n"
                 "%%.x %%.y: %%.z ; gen\n%%.x: %%.z ; again\n"
                 "twice:: one ; first\ntwice:: two ; second\n"
                 "a.o: local = target specific value\n"
                 "vpath %%.h include:other\nVPATH = src\n"
                 ".SUFFIXES: .q .r\n.q.r: ; convert\n",
                 inc.c_str());
    std::fclose(f);
  }
  auto one_data_base = [&mk] {
    reset_data_base();
    start_up();
    load_one_makefile(mk.c_str(), 0);
    resolve_dependencies();
    convert_suffix_rules();
    count_rule_limits();
    build_search_paths();
    find_directory_entry(".");
  };
  for (int i = 0; i < 5; ++i) one_data_base();  // tables and buffers reach their size
  std::size_t before = bytes_in_use();
  for (int i = 0; i < 50; ++i) one_data_base();
  std::size_t after = bytes_in_use();
  reset_data_base();
  std::filesystem::remove_all(dir);
  // A data base here takes about 130 KB; what may stay is noise.
  EXPECT_LT(after, before + 32 * 1024) << "grew by " << (after - before) << " bytes";
}

}  // namespace
