#include "language/command_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct split_case {
  const char* text;
  std::vector<std::string> lines;
  std::vector<unsigned char> flags;
  bool any_recursive;
};

class SplitScript : public ::testing::TestWithParam<split_case> {};

TEST_P(SplitScript, LinesAndFlags) {
  const split_case& c = GetParam();
  command_script script;
  script.text = c.text;
  split_script(&script);
  EXPECT_EQ(script.lines, c.lines);
  EXPECT_EQ(script.line_flags, c.flags);
  EXPECT_EQ(script.any_recursive, c.any_recursive);
  // A second split changes nothing.
  split_script(&script);
  EXPECT_EQ(script.lines.size(), c.lines.size());
}

constexpr unsigned char rec = line_recursive, sil = line_silent, ign = line_ignore_errors;

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitScript,
    ::testing::Values(
        split_case{"@echo a\n-rm b\n+$(MAKE) sub",
                   {"@echo a", "-rm b", "+$(MAKE) sub"},
                   {sil, ign, rec},
                   true},
        split_case{" @- +x", {" @- +x"}, {sil | ign | rec}, true},
        split_case{"cd x && ${MAKE}\necho $(MAKE_COMMAND)",
                   {"cd x && ${MAKE}", "echo $(MAKE_COMMAND)"},
                   {rec, 0},
                   true},
        // An odd run of backslashes joins the next text line; an even one ends the line.
        split_case{"a \\\nb\nc \\\\\nd", {"a \\\nb", "c \\\\", "d"}, {0, 0, 0}, false},
        // A final newline makes no empty line; two in a row make one.
        split_case{"a\n\nb\n", {"a", "", "b"}, {0, 0, 0}, false}, split_case{"", {}, {}, false},
        // The prefix ends at the first other character: a later '@' is text.
        split_case{"echo @-+", {"echo @-+"}, {0}, false}));

}  // namespace
