/*
 * Checks path clean-up under the two naming policies and the small helpers for words and
 * substrings. The functions work on literals here and need no set-up.
 */
#include "base/text_utils.h"

#include <gtest/gtest.h>

// Backslashes turn into slashes and double slashes collapse, but `..` is not resolved and a
// trailing slash stays.
TEST(CanonicalPath, PosixKeepsCaseAndDots) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\\", "/"},        {"A//B", "A/B"},         {"C:\\BIN\\MAKE.EXE", "C:/BIN/MAKE.EXE"},
      {"//x", "/x"},      {"./X", "./X"},          {"x.tar.gz", "x.tar.gz"},
      {"a/../b", "a/../b"}, {"dir/", "dir/"},      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(canonical_path(c.in), c.out) << c.in;
}

// Lower-casing stops at the 8.3 limits: eight characters of the base and three of the extension,
// so LONGFILENAME.TXT gives longfileNAME.txt. A second dot in a name becomes '-'.
TEST(CanonicalPath, DosNamesFollowEightThree) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\BIN\\MAKE.EXE", "c:/bin/make.exe"},
      {"A//B", "a/b"},
      {"x.tar.gz", "x.tar-gz"},
      {"./X", "./x"},
      {"..\\Up", "../up"},  // '.' and '..' components are kept as they are
      {"LONGFILENAME.TXT", "longfileNAME.txt"},
      {"F.LONGEXT", "f.lonGEXT"},
  };
  for (auto& c : cases) EXPECT_EQ(canonical_path(c.in, path_policy::dos_names), c.out) << c.in;
}

TEST(Words, NextWordSkipsBlanksOnly) {
  const char* text = "  \t ";
  const char* cursor = text;
  // A length no word here has, to show that a failed call writes neither the cursor nor the
  // length.
  size_t len = 99;
  EXPECT_EQ(next_word(&cursor, &len), nullptr);
  EXPECT_EQ(cursor, text);
  EXPECT_EQ(len, 99u);

  const char* two = " ab\ncd\tef";
  cursor = two;
  const char* w = next_word(&cursor, &len);
  EXPECT_EQ(std::string(w, len), "ab\ncd");  // a newline does not separate words
  // Continues from the cursor the first call moved past its word.
  w = next_word(&cursor, &len);
  EXPECT_EQ(std::string(w, len), "ef");
}

TEST(Words, CompareWordsUsesSignedFirstByte) {
  EXPECT_LT(compare_words("a", "b"), 0);
  EXPECT_EQ(compare_words("abc", "abc"), 0);
  EXPECT_LT(compare_words("ab", "abc"), 0);
  // A byte above 0x7f sorts before ASCII: it is negative as a signed char.
  EXPECT_LT(compare_words("\xe9t\xe9", "a"), 0);
}

TEST(Words, FindSubstringAndJoin) {
  EXPECT_EQ(find_substring("hello", "l"), 2u);
  EXPECT_EQ(find_substring("hello", "lo"), 3u);
  EXPECT_EQ(find_substring("hello", "x"), std::string_view::npos);
  EXPECT_EQ(join3("a", "", "c"), "ac");
}
