#include "base/quoting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct quoting_case {
  const char* text;
  char c;
  bool blank_stops;
  int found;          // offset in the edited text, -1 for none
  const char* after;  // the text after the search
};

const quoting_case cases[] = {
    {"a:b", ':', false, 1, "a:b"},
    {"a\\:b:c", ':', false, 3, "a:b:c"},     // one backslash quotes; it goes
    {"a\\\\:b", ':', false, 2, "a\\:b"},     // two: one stays, the ':' counts
    {"a\\\\\\:b", ':', false, -1, "a\\:b"},  // three: one stays, still quoted
    {"a\\ b c", ':', true, 3, "a b c"},      // a quoted blank stays in the name
    {"abc", ':', true, -1, "abc"},
    {"x\\%y%z", '%', false, 3, "x%y%z"},
    {"\\#", '#', false, -1, "#"},
    {"\\\\#", '#', false, 1, "\\#"},
    {"a\\b:c", ':', false, 3, "a\\b:c"},  // a backslash before other text stays
};

TEST(quoting, find_unquoted_edits_quoting_backslashes) {
  for (const quoting_case& k : cases) {
    std::string buffer = k.text;
    char* p = find_unquoted(buffer.data(), k.c, k.blank_stops);
    EXPECT_EQ(p ? int(p - buffer.data()) : -1, k.found) << k.text;
    EXPECT_STREQ(buffer.c_str(), k.after) << k.text;

    std::string s = k.text;
    std::size_t at = find_unquoted(s, 0, k.c, k.blank_stops);
    EXPECT_EQ(at == std::string::npos ? -1 : int(at), k.found) << k.text;
    EXPECT_EQ(s, k.after) << k.text;
  }
}

TEST(quoting, percent_finder_has_no_blank_stop) {
  std::string s = "a b\\%c %d";
  EXPECT_EQ(find_unquoted_percent(s), 6u);
  EXPECT_EQ(s, "a b%c %d");
}

}  // namespace
