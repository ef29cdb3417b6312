/*
 * Checks that append_override adds an assignment to a buffer with a backslash before each
 * character special to an interpreter, and ends it with one space.
 */
#include "driver/overrides.h"

#include <gtest/gtest.h>

#include <string>

TEST(Overrides, EscapesWhatAnInterpreterTakesSpecially) {
  struct {
    const char* assignment;
    const char* escaped;
  } cases[] = {
      {"a=b", "a=b "},
      {"CFLAGS=-O2 -g", "CFLAGS=-O2\\ -g "},
      {"x=$(y)", "x=\\$\\(y\\) "},
      {"q='a\"b'", "q=\\'a\\\"b\\' "},
      {"w=*?[]", "w=\\*\\?\\[\\] "},
      {"r=<>|&;^~`{}", "r=\\<\\>\\|\\&\\;\\^\\~\\`\\{\\} "},
      {"s=a\\b", "s=a\\\\b "},
      {"t=\t\r\n\f\v", "t=\\\t\\\r\\\n\\\f\\\v "},
      {"p=a%b#c:d", "p=a%b#c:d "},  // not special to either interpreter
  };
  for (auto& c : cases) {
    std::string buffer;
    append_override(buffer, c.assignment);
    EXPECT_EQ(buffer, c.escaped) << c.assignment;
  }
}

TEST(Overrides, AssignmentsAreSeparatedBySingleSpaces) {
  std::string buffer;
  append_override(buffer, "a=1");
  append_override(buffer, "b=2 3");
  // The blank inside the value is escaped, so the bare ones mark just the ends of assignments.
  EXPECT_EQ(buffer, "a=1 b=2\\ 3 ");
}
