#include "interpreter/builtins.h"

#include <gtest/gtest.h>

#include <climits>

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

// EXIT and IF ERRORLEVEL read their numbers as the runtime's atoi would, but
// an overlong number holds at the bounds instead of overflowing.
TEST(LeadingNumber, DigitsSignAndSaturation) {
  struct {
    const char* word;
    int value;
  } cases[] = {
      {"7", 7},           {"255x", 255}, {"-3", -3},         {"+4", 4},
      {"x1", 0},          {"", 0},       {"99999999999999999999", INT_MAX},
      {"-99999999999999999999", INT_MIN},
  };
  for (auto& c : cases) EXPECT_EQ(leading_number(c.word), c.value) << c.word;
}
