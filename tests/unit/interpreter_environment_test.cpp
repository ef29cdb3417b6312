/*
 * Checks how a PATH-style list becomes host directories and how the variable table looks up,
 * replaces and exports its entries. The path cases convert strings alone. The variable test fills
 * the table through load and then works on it in one sequence, so later expectations depend on the
 * set_variable calls before them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/environment.h"

namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += "[" + w + "]";
  return out;
}

std::string child_text() {
  std::string out;
  for (char* const* e = child_environment(); *e; ++e) out += std::string(*e) + "\n";
  return out;
}

// Both vectors are gone when this returns, so the later lookups hold only if load_variables keeps
// no pointer into them.
void load(std::vector<std::string> entries) {
  std::vector<char*> pointers;
  for (std::string& e : entries) pointers.push_back(e.data());
  pointers.push_back(nullptr);
  load_variables(pointers.data());
}

}  // namespace

TEST(InterpreterPath, SplitsAtBothSeparatorsAndReadsTheDrive) {
  struct {
    const char* value;
    const char* directories;
  } cases[] = {
      {"/usr/bin:/bin", "[/usr/bin][/bin]"},
      {"/usr/bin:/bin;C:\\TOOLS", "[/usr/bin][/bin][/TOOLS]"},
      {"bin;/usr/bin", "[bin][/usr/bin]"},
      {"c:\\dos\\bin;x", "[/dos/bin][x]"},
      {"D:\\OTHER;/bin;e:\\more", "[/bin]"},  // no such drives
      {"a:b", "[a][b]"},                      // a host list of single letters stays one
      {"/bin;;x:", "[/bin][][x][]"},          // empty elements are the current directory
      {"", "[]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(joined(path_directories(c.value)), c.directories) << c.value;
  EXPECT_EQ(host_path_list("bin;C:\\TOOLS:/bin"), "bin:/TOOLS:/bin");
}

TEST(InterpreterVariables, NamesWithoutCaseAndTheNewestValueOnly) {
  load({"lower=inherited", "PATH=/bin", "Mixed=x", "mixed=exact", "no-equals", "=skipped"});
  ASSERT_NE(find_variable("LOWER"), nullptr);
  EXPECT_EQ(*find_variable("LOWER"), "inherited");
  EXPECT_EQ(*find_variable("mixed"), "exact");  // an exact match wins
  // No entry is spelled MIXED, so case is ignored and two entries qualify; the one loaded first
  // gives the value.
  EXPECT_EQ(*find_variable("MIXED"), "x");
  EXPECT_EQ(find_variable("no-equals"), nullptr);

  set_variable("include", "C:\\Inc");
  set_variable("Lower", "Replaced Value");
  set_variable("mixed", "");  // removes both spellings
  EXPECT_EQ(find_variable("Mixed"), nullptr);
  EXPECT_STREQ(variable_text("INCLUDE"), "C:\\Inc");
  EXPECT_EQ(variable_text("unset"), nullptr);
  set_variable("path", "bin;C:\\TOOLS");
  // PATH is exported in host form while INCLUDE keeps its backslash, and the order is that of the
  // set_variable calls.
  EXPECT_EQ(child_text(), "INCLUDE=C:\\Inc\nLOWER=Replaced Value\nPATH=bin:/TOOLS\n");
  EXPECT_EQ(all_variables().back().value, "bin;C:\\TOOLS");  // SET shows it as written
}
