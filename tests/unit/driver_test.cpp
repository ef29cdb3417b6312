#include "driver/driver.h"

#include <gtest/gtest.h>

#include "driver/signal_names.h"
#include "language/file_table.h"

TEST(Driver, ProgramLabel) {
  struct {
    const char* argv0;
    const char* label;
  } cases[] = {
      {"", "make"},
      {"/usr/local/bin/make", "make"},
      {"C:\\BIN\\MAKE.EXE", "MAKE.EXE"},  // only a lower-case ".exe" is cut
      {"c:\\bin\\make.exe", "make"},
      {".exe", ".exe"},  // the label must be longer than the suffix
      {"bin//tmake", "tmake"},
  };
  for (auto& c : cases) EXPECT_EQ(driver::label_for(c.argv0), c.label) << c.argv0;
}

TEST(Driver, GoalNamesLoseDotSlash) {
  reset_file_table();
  file_node* a = driver::enter_goal_file("./foo");
  EXPECT_EQ(a->name, "foo");
  EXPECT_EQ(driver::enter_goal_file(".//./foo"), a);
  EXPECT_EQ(driver::enter_goal_file("./")->name, "./");
  EXPECT_EQ(driver::enter_goal_file(".//")->name, "./");
  reset_file_table();
}

TEST(SignalNames, HostNumbers) {
  init_signal_names();
  EXPECT_STREQ(signal_description(2), "Interrupt");
  EXPECT_STREQ(signal_description(3), "unknown signal");
  EXPECT_STREQ(signal_description(6), "Aborted");  // SIGABRT on Linux
  EXPECT_STREQ(signal_description(15), "Terminated");
  EXPECT_STREQ(signal_description(0), "unknown signal");
  EXPECT_STREQ(signal_description(99), "unknown signal");
}
