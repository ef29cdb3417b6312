/*
 * Checks that `~` takes a non-empty HOME variable first and the environment's HOME next, and that
 * `~user` is looked up in the password database.
 */
#include "language/tilde.h"

#include <gtest/gtest.h>

#include <pwd.h>

#include <cstdlib>

#include "language/variables.h"

TEST(Tilde, HomeVariableThenEnvironmentThenUserDatabase) {
  std::string out;
  EXPECT_FALSE(expand_tilde("plain", out));
  EXPECT_FALSE(expand_tilde("~no-such-user-here/x", out));

  set_variable("HOME", "/from/makefile", origin_makefile, false);
  ASSERT_TRUE(expand_tilde("~/src", out));
  EXPECT_EQ(out, "/from/makefile/src");

  // An empty value counts as unset. The override origin lets it replace the makefile's definition.
  set_variable("HOME", "", origin_override, false);
  ::setenv("HOME", "/from/env", 1);
  ASSERT_TRUE(expand_tilde("~", out));
  EXPECT_EQ(out, "/from/env");

  struct passwd* root = ::getpwnam("root");
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(expand_tilde("~root/etc", out));
  EXPECT_EQ(out, std::string(root->pw_dir) + "/etc");
}
