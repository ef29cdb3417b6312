/*
 * Checks, on a fake disk, how a `-lNAME` dependency becomes the path of an archive and which
 * targets are deleted after their commands were cut short. The deletion test relies on order: the
 * files are created, `target_time` looks at them, and only then does their time on the disk
 * change. What is deleted follows from that difference and from the flags on the file's node.
 */
#include "exec/target_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/file_table.h"
#include "tests/support/fake_disk_test.h"

namespace {

using target_files = fake_disk_test;

// Each case removes the place that won before, so the next one in the search order shows: the
// current directory, /lib, /usr/lib, then ./lib. The last case has near misses only, since `-lm`
// needs exactly libm.a.
TEST_F(target_files, library_is_looked_for_here_then_in_the_library_directories) {
  struct {
    std::vector<const char*> present;
    const char* found;
  } cases[] = {
      {{"/work/libm.a", "/lib/libm.a"}, "libm.a"},
      {{"/lib/libm.a", "/usr/lib/libm.a", "/work/lib/libm.a"}, "/lib/libm.a"},
      {{"/usr/lib/libm.a", "/work/lib/libm.a"}, "/usr/lib/libm.a"},
      {{"/work/lib/libm.a"}, "./lib/libm.a"},
      {{"/work/libmx.a", "/work/m.a"}, nullptr},
  };
  for (auto& c : cases) {
    use_fresh_disk();
    for (const char* p : c.present) disk.add_file(p, 5 * fake_host::second);
    std::string name = "-lm";
    // Starts at a value no found file has here, so the check below shows that the search filled in
    // the time.
    file_time t = not_looked_up;
    bool found = find_library(name, &t);
    EXPECT_EQ(found, c.found != nullptr) << c.present[0];
    if (!c.found) continue;
    EXPECT_EQ(name, c.found);
    EXPECT_EQ(t, 5 * fake_host::second);
  }
}

TEST_F(target_files, library_dependency_takes_the_name_of_the_archive) {
  disk.add_file("/usr/lib/libz.a", 7 * fake_host::second);
  file_node* lib = add_file("-lz");
  // Without the library search the name `-lz` is just a file that does not exist; the same
  // question with the search finds the archive and renames the node.
  EXPECT_EQ(target_time(lib, false), missing);
  EXPECT_EQ(target_time(lib, true), 7 * fake_host::second);
  EXPECT_EQ(live_file(lib)->name, "/usr/lib/libz.a");
}

// A target is deleted only when its command changed it, and never when it is
// precious or phony; the other targets of the same commands go with it.
TEST_F(target_files, only_changed_targets_are_deleted) {
  file_node* main = add_file("main");
  file_node* other = add_file("other");
  file_node* kept = add_file("kept");
  main->also_makes = new dep_link;
  main->also_makes->dep_file = other;
  main->also_makes->next = new dep_link;
  main->also_makes->next->dep_file = kept;
  for (file_node* f : {main, other, kept}) {
    disk.add_file("/work/" + f->name, 5 * fake_host::second);
    // Looks at the time before the change below: `main` and `other` go from 5 to 6 seconds and are
    // deleted, `kept` stays at 5 and survives.
    target_time(f, false);
  }
  disk.set_modified("/work/main", 6 * fake_host::second);
  disk.set_modified("/work/other", 6 * fake_host::second);
  testing::internal::CaptureStderr();
  remove_targets_of(main);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "make: *** Deleting file `main'\nmake: *** [main] Deleting file `other'\n");
  EXPECT_FALSE(disk.exists("/work/main"));
  EXPECT_FALSE(disk.exists("/work/other"));
  EXPECT_TRUE(disk.exists("/work/kept"));

  for (bool precious : {true, false}) {
    file_node* f = add_file(precious ? "precious" : "phony");
    if (precious)
      f->is_precious = true;
    else
      f->is_phony = true;
    disk.add_file("/work/" + f->name, 7 * fake_host::second);
    remove_target(f, nullptr);
    EXPECT_TRUE(disk.exists("/work/" + f->name)) << f->name;
  }
}

}  // namespace
