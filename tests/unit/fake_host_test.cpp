// The fake host other tests stand on: its names resolve as a system's do, its
// clock never gives the same time twice, and it fails as a system fails.
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

TEST(FakeHost, NamesResolveAgainstTheCurrentDirectory) {
  fake_host fake;
  // Adding the file also creates /src and /src/lib as directories; the change of directory and the
  // checks on "lib" depend on it.
  fake.add_file("/src/lib/a.c");
  ASSERT_TRUE(fake.change_directory("/src"));
  struct {
    const char* path;
    const char* absolute;
  } cases[] = {
      {"lib/a.c", "/src/lib/a.c"},
      {"./lib//a.c", "/src/lib/a.c"},
      {"lib/", "/src/lib"},
      {"../src/lib", "/src/lib"},
      {"/..", "/"},
      {".", "/src"},
  };
  for (auto& c : cases) EXPECT_EQ(fake.absolute(c.path), c.absolute) << c.path;
  // A relative name and an absolute one with a trailing slash must give the same inode, since they
  // name one directory.
  EXPECT_EQ(fake.stat_path("lib").inode, fake.stat_path("/src/lib/").inode);
  EXPECT_TRUE(fake.stat_path("lib").is_directory);
  EXPECT_TRUE(fake.stat_path("lib/a.c").is_regular);

  std::vector<std::string> names;
  ASSERT_TRUE(fake.read_directory("/", names));
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "src"}));
  // Reads are counted per resolved directory: listing "/" does not count for /src, while listing
  // "." does.
  EXPECT_EQ(fake.reads_of("."), 0);
  ASSERT_TRUE(fake.read_directory(".", names));
  EXPECT_EQ(fake.reads_of("/src"), 1);
}

TEST(FakeHost, ClockTicksAndFilesTakeItsTime) {
  fake_host fake;
  file_time first = fake.now();
  // Asking for the time moves the clock on by one tick, so two calls in a row differ by exactly
  // that.
  EXPECT_EQ(fake.now(), first + fake.tick);
  fake.add_file("old");
  fake.advance(60 * fake_host::second);
  fake.add_file("new");
  EXPECT_LT(fake.stat_path("old").modified, fake.stat_path("new").modified);
  fake.set_modified("new", very_old);
  EXPECT_EQ(fake.stat_path("new").modified, very_old);
}

TEST(FakeHost, FailuresSetErrno) {
  fake_host fake;
  fake.add_file("f");
  fake.add_directory("d");
  // The directory still exists, so reading it fails with EACCES and not ENOENT.
  fake.make_unreadable("d");
  std::vector<std::string> names;
  // stat_path hands back its error in the result; the other calls return false and set errno.
  EXPECT_EQ(fake.stat_path("nope").error, ENOENT);
  EXPECT_FALSE(fake.read_directory("d", names));
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(fake.read_directory("f", names));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(fake.change_directory("f"));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(fake.remove_file("d"));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(fake.remove_file("f"));
  EXPECT_FALSE(fake.exists("f"));
  // Removing the same name twice fails the second time.
  EXPECT_FALSE(fake.remove_file("f"));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
