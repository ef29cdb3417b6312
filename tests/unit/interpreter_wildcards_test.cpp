/*
 * Tests DOS file patterns at three levels: matching a single name, forming a new name from a
 * rename target, and listing a directory. The first two work on strings alone, while the listing
 * test needs real files and builds a scratch directory that it removes at the end.
 */
#include "interpreter/wildcards.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

// Base and extension are matched apart, split at the last dot, so "*.gz" takes x.tar.gz and a bare
// "*" refuses a.c. A '?' may stand for nothing at the end of its part: "a?.c" takes a.c, but "*?x"
// refuses x. Letter case counts.
TEST(DosWildcardMatch, DosSemantics) {
  struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "readme", true},        {"*.*", "a.c", true},           {"*.*", "x.tar.gz", true},
      {"*.", "readme", true},         {"*.", "a.c", false},           {"*", "readme", true},
      {"*", "a.c", false},            {"*.c", "a.c", true},           {"*.c", "a.cc", false},
      {"*.c", "c", false},            {"a?.c", "a.c", true},          {"a?.c", "ab.c", true},
      {"a?.c", "abc.c", false},       {"??.*", "x", true},            {"?.c", "ab.c", false},
      {"f*o.txt", "foo.txt", true},   {"f*o.txt", "fob.txt", false},  {"*.c", "A.C", false},
      {"x.tar.*", "x.tar.gz", true},  {"*.gz", "x.tar.gz", true},     {"*.*", ".profile", true},
      {"a.c", "a.c", true},           {"a.c", "a.cc", false},         {"*.?", "a.", true},
      {"*ab", "aab", true},           {"*a*b", "acab", true},         {"*a*b", "acabc", false},
      {"*??", "a", true},             {"*?x", "x", false},            {"a*?", "a", true},
      {"*x*y.c", "xxyxy.c", true},    {"*x*y.c", "xyx.c", false},
  };
  for (auto& c : cases) EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

// Each '*' once multiplied the work by the name's length, so a pattern like
// this one kept DIR or DEL busy for hours over one long name.
TEST(DosWildcardMatch, ManyStarsStayFast) {
  // The first pattern fails only at its final b, after every star could have been tried at many
  // places. No time limit is set, so a slow matcher shows itself by hanging.
  std::string name(200, 'a');
  EXPECT_FALSE(dos_wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(dos_wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a", name));
}

// Wildcards keep the characters at their place: for abc.txt, "x?z.*" puts x for a, keeps b, puts z
// for c and keeps txt. A bare "*" keeps the whole name, but "*." drops the extension.
TEST(ApplyRenamePattern, KeepsWhatTheWildcardsStandFor) {
  struct {
    const char* name;
    const char* target;
    const char* expected;
  } cases[] = {
      {"foo.c", "*.bak", "foo.bak"}, {"foo.c", "*.", "foo"},       {"abc.txt", "x?z.*", "xbz.txt"},
      {"a.c", "new.c", "new.c"},     {"readme", "*.txt", "readme.txt"}, {"foo.c", "*", "foo.c"},
  };
  for (auto& c : cases) EXPECT_EQ(apply_rename_pattern(c.name, c.target), c.expected) << c.name << " " << c.target;
}

TEST(ExpandDosWildcard, ListsMatchesSortedWithTheWrittenPrefix) {
  std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/wildXXXXXX";
  // mkdtemp replaces the X's inside dir itself, so the later paths use the real name.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  for (const char* name : {"b.c", "a.c", "a.h", "noext"}) std::ofstream(dir + "/" + name) << "x";
  // A directory that matches "*.c" shows what the flag does: true leaves it out, false lists it.
  mkdir((dir + "/sub.c").c_str(), 0755);
  using v = std::vector<std::string>;
  EXPECT_EQ(expand_dos_wildcard(dir + "\\*.c", true), (v{dir + "\\a.c", dir + "\\b.c"}));
  EXPECT_EQ(expand_dos_wildcard(dir + "/*.c", false), (v{dir + "/a.c", dir + "/b.c", dir + "/sub.c"}));
  EXPECT_EQ(expand_dos_wildcard(dir + "/*", true), v{dir + "/noext"});
  EXPECT_EQ(expand_dos_wildcard(dir + "/a.h", true), v{dir + "/a.h"});
  EXPECT_EQ(expand_dos_wildcard(dir + "/sub.c", true), v{});
  EXPECT_EQ(expand_dos_wildcard(dir + "/*.x", true), v{});
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}
