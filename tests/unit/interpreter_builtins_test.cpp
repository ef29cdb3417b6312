#include "interpreter/builtins.h"

#include <gtest/gtest.h>

// A built-in name is found as the whole first word, or followed directly by
// one of the characters DOS lets end it; the longest name wins.
TEST(FindBuiltin, NamesWithoutCaseAndWithDosSeparators) {
  struct {
    const char* word;
    const char* name;  // nullptr: not a built-in
  } cases[] = {
      {"echo", "echo"},     {"ECHO.", "echo"},      {"Echo:text", "echo"}, {"cd..", "cd"},
      {"cd\\", "cd"},       {"dir/b", "dir"},       {"rename", "rename"},  {"ren", "ren"},
      {"rename.x", "rename"}, {"mkdir", "mkdir"},   {"echoes", nullptr},   {"sort", nullptr},
      {"cdrom", nullptr},   {"", nullptr},          {"copy+", "copy"},     {"type.exe", "type"},
  };
  for (auto& c : cases) {
    std::size_t length = 0;
    const builtin_command* b = find_builtin(c.word, length);
    if (!c.name) {
      EXPECT_EQ(b, nullptr) << c.word;
      continue;
    }
    ASSERT_NE(b, nullptr) << c.word;
    EXPECT_STREQ(b->name, c.name) << c.word;
    EXPECT_EQ(length, std::string_view(c.name).size()) << c.word;
  }
}
