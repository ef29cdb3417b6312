#include "base/dir_cache.h"
#include "language/name_list.h"

#include <gtest/gtest.h>

#include <string>

#include "base/platform/host.h"
#include "tests/support/fake_host.h"

namespace {

class dir_cache : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.add_directory("/work");
    fake.change_directory("/work");
    for (const char* name : {"Makefile", "FOO.C", "x.c", "sub/x.c", "sub/y.c"}) fake.add_file(name);
    fake.add_directory("locked");  // exists but cannot be read
    fake.make_unreadable("locked");
    set_host(&fake);
    reset_directory_cache();
  }
  void TearDown() override {
    set_host(nullptr);
    reset_directory_cache();
  }
  fake_host fake;
};

TEST_F(dir_cache, names_compare_exactly_as_the_system_spells_them) {
  EXPECT_TRUE(file_exists("FOO.C"));
  EXPECT_FALSE(file_exists("foo.c"));
  EXPECT_TRUE(file_exists("x.c"));
  EXPECT_TRUE(file_exists("./x.c") == dir_contains(".", "x.c"));
}

TEST_F(dir_cache, a_directory_is_read_once_and_shared_by_its_names) {
  EXPECT_TRUE(file_exists("sub/x.c"));
  EXPECT_TRUE(file_exists("sub/y.c"));
  EXPECT_FALSE(file_exists("sub/z.c"));
  EXPECT_TRUE(file_exists("sub//x.c"));  // "sub/" names the same listing
  EXPECT_EQ(fake.reads_of("sub"), 1);
  EXPECT_EQ(find_directory_entry("sub")->listing, find_directory_entry("sub/")->listing);
}

TEST_F(dir_cache, empty_name_asks_whether_the_directory_can_be_read) {
  EXPECT_TRUE(dir_contains("sub", ""));
  EXPECT_FALSE(dir_contains("nosuch", ""));
  EXPECT_FALSE(dir_contains("locked", ""));
  EXPECT_FALSE(dir_contains("locked", "x"));
}

TEST_F(dir_cache, impossible_names) {
  mark_file_impossible("sub/x.c");
  EXPECT_TRUE(file_is_impossible("sub/x.c"));
  EXPECT_FALSE(file_exists("sub/x.c"));
  EXPECT_TRUE(file_exists("sub/y.c"));
  EXPECT_FALSE(file_is_impossible("sub/y.c"));

  // A directory that cannot be examined still records them, but does not
  // start to exist for it.
  mark_file_impossible("nosuch/a.o");
  EXPECT_TRUE(file_is_impossible("nosuch/a.o"));
  EXPECT_FALSE(dir_contains("nosuch", ""));
  mark_file_impossible("plain.o");
  EXPECT_TRUE(file_is_impossible("plain.o"));
  EXPECT_FALSE(file_is_impossible("Makefile"));
}

// Files made or deleted during the run, as the remake engine reports them.
TEST_F(dir_cache, refreshed_names_follow_the_disk) {
  EXPECT_FALSE(file_exists("sub/new.c"));
  fake.add_file("sub/new.c");
  EXPECT_FALSE(file_exists("sub/new.c"));  // the listing was read before
  refresh_cached_name("sub/new.c");
  EXPECT_TRUE(file_exists("sub/new.c"));
  EXPECT_EQ(fake.reads_of("sub"), 1);

  fake.remove_file("sub/x.c");
  refresh_cached_name("sub/x.c");
  EXPECT_FALSE(file_exists("sub/x.c"));
  EXPECT_TRUE(file_exists("sub/y.c"));

  // A name marked impossible that is made after all exists; deleted again,
  // the mark is back.
  mark_file_impossible("gen.c");
  fake.add_file("gen.c");
  refresh_cached_name("gen.c");
  EXPECT_TRUE(file_exists("gen.c"));
  EXPECT_FALSE(file_is_impossible("gen.c"));
  fake.remove_file("gen.c");
  refresh_cached_name("gen.c");
  EXPECT_FALSE(file_exists("gen.c"));
  EXPECT_TRUE(file_is_impossible("gen.c"));

  // A directory that did not exist when first asked, made since, with the
  // impossible names recorded meanwhile.
  mark_file_impossible("made/a.o");
  EXPECT_FALSE(file_exists("made/b.o"));
  fake.add_directory("made");
  fake.add_file("made/b.o");
  refresh_cached_name("made/b.o");
  EXPECT_TRUE(file_exists("made/b.o"));
  EXPECT_TRUE(file_is_impossible("made/a.o"));
  EXPECT_TRUE(dir_contains("made", ""));

  // A directory never asked about is left to be read when it is.
  fake.add_directory("later");
  fake.add_file("later/c.o");
  refresh_cached_name("later/c.o");
  EXPECT_EQ(fake.reads_of("later"), 0);
  EXPECT_TRUE(file_exists("later/c.o"));
}

TEST_F(dir_cache, a_leading_slash_means_the_root_directory) {
  fake.add_directory("/etc");
  EXPECT_TRUE(file_exists("/etc"));
  mark_file_impossible("/nope");
  EXPECT_TRUE(file_is_impossible("/nope"));
}

TEST_F(dir_cache, directory_name_of_gives_one_copy_per_name) {
  const char* a = directory_name_of("sub");
  EXPECT_STREQ(a, "sub");
  EXPECT_EQ(a, directory_name_of("sub"));
}

TEST_F(dir_cache, printout_counts_files_and_impossibilities) {
  file_exists("sub/x.c");
  dir_contains("locked", "");
  mark_file_impossible("nosuch/a.o");
  mark_file_impossible("sub/q.c");
  testing::internal::CaptureStdout();
  print_directories();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n# Directories\n\n"), std::string::npos);
  auto where = [this](const char* dir) {
    file_status st = fake.stat_path(dir);
    return "# " + std::string(dir) + " (device " + std::to_string(st.device) + ", inode " +
           std::to_string(st.inode) + "): ";
  };
  EXPECT_NE(out.find(where("sub") + "4 files, 1 impossibilities.\n"), std::string::npos);
  EXPECT_NE(out.find(where("locked") + "could not be opened.\n"), std::string::npos);
  EXPECT_NE(out.find("# nosuch: could not be stat'd.\n"), std::string::npos);
  EXPECT_NE(out.find("\n# 4 files, 1 impossibilities in 3 directories.\n"), std::string::npos)
      << out;
}

TEST_F(dir_cache, empty_printout) {
  testing::internal::CaptureStdout();
  print_directories();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n# Directories\n\n\n# No files, no impossibilities in 0 directories.\n");
}

TEST_F(dir_cache, glob_reads_directories_through_the_cache) {
  // Names the fake host lists exist only in the cache, so these matches prove
  // that glob took its names from there.
  EXPECT_EQ(glob_words("*.c sub/*.c"), "x.c sub/x.c sub/y.c");
  EXPECT_EQ(glob_words("*.C Make*"), "FOO.C Makefile");
  EXPECT_EQ(glob_words("s*/y.c"), "sub/y.c");
}

// Commands may create files in directories already read: after a round of
// commands, a name missed in a directory whose time moved is looked for on
// the disk; a wildcard reads such a directory again.
TEST_F(dir_cache, names_made_by_commands_are_seen_after_the_commands_ran) {
  fake.clock += 100 * fake_host::second;  // the directories are old: times can be trusted
  EXPECT_TRUE(file_exists("sub/x.c"));
  fake.add_file("sub/new.c");
  EXPECT_FALSE(file_exists("sub/new.c"));  // no command ran
  note_files_changed();
  EXPECT_FALSE(file_exists("sub/new.c"));  // the directory's time did not move

  fake.set_modified("sub", fake.clock - 50 * fake_host::second);
  EXPECT_FALSE(file_exists("sub/new.c"));  // its time is looked at once per round
  note_files_changed();
  EXPECT_TRUE(file_exists("sub/new.c"));
  EXPECT_FALSE(file_exists("sub/other.c"));
  EXPECT_EQ(fake.reads_of("sub"), 1);  // found by its status, not by a new reading

  // A name found impossible that a command then made is possible again.
  mark_file_impossible("sub/gen.c");
  fake.add_file("sub/gen.c");
  file_facts facts = look_up_file("sub/gen.c");
  EXPECT_TRUE(facts.exists);
  EXPECT_FALSE(facts.impossible);

  fake.add_file("sub/z.c");
  note_files_changed();
  EXPECT_EQ(glob_words("sub/*.c"), "sub/gen.c sub/new.c sub/x.c sub/y.c sub/z.c");
  EXPECT_EQ(fake.reads_of("sub"), 2);
}

// Directories read ahead are found read, as the disk was then: a name made
// afterwards is seen once commands ran and the directory's time moved, as
// for a directory the walk read itself; one the run itself changed is read
// again when first asked.
TEST_F(dir_cache, directories_read_ahead_count_as_read_when_the_reader_read_them) {
  fake.clock += 100 * fake_host::second;  // the directories are old: times can be trusted
  fake.add_directory("gen");
  fake.add_file("gen/a.c");
  read_directories_ahead({"sub", "absent", "gen", "sub", "."});
  wait_for_reading_ahead();
  EXPECT_EQ(fake.reads_of("sub"), 1);
  EXPECT_EQ(fake.reads_of("gen"), 1);

  fake.add_file("sub/new.c");
  fake.set_modified("sub", fake.clock - 50 * fake_host::second);
  EXPECT_TRUE(file_exists("sub/x.c"));
  EXPECT_FALSE(file_exists("sub/new.c"));  // no command ran since the reading
  EXPECT_TRUE(file_exists("Makefile"));
  EXPECT_EQ(fake.reads_of("sub"), 1);
  EXPECT_EQ(fake.reads_of("."), 1);

  // Commands ran after the reading: a directory the walk had not asked for
  // yet is looked at as one it had.
  fake.add_directory("absent");
  fake.add_file("absent/b.c");
  note_files_changed();
  EXPECT_TRUE(file_exists("sub/new.c"));
  EXPECT_TRUE(file_exists("absent/b.c"));

  // The run made a file in a directory read ahead but not asked for yet.
  fake.add_file("gen/made.c");
  refresh_cached_name("gen/made.c");
  EXPECT_TRUE(file_exists("gen/made.c"));
  EXPECT_EQ(fake.reads_of("gen"), 2);
}

// A directory missing when first asked about may be made by commands: after a
// round of commands it is asked about again, keeping the impossible names.
TEST_F(dir_cache, a_directory_made_by_commands_is_seen_after_they_ran) {
  EXPECT_FALSE(dir_contains("gen", ""));
  mark_file_impossible("gen/a.c");
  fake.add_file("gen/foo.c");
  EXPECT_FALSE(file_exists("gen/foo.c"));  // no command ran
  note_files_changed();
  EXPECT_TRUE(file_exists("gen/foo.c"));
  EXPECT_TRUE(dir_contains("gen", ""));
  EXPECT_TRUE(file_is_impossible("gen/a.c"));
}

// A directory read just after it changed may not show the next change in its
// time (coarse clocks), so its misses go to the disk after commands anyway.
TEST_F(dir_cache, a_directory_read_right_after_it_changed_is_not_trusted) {
  fake.set_modified("sub", fake.clock);
  EXPECT_FALSE(file_exists("sub/new.c"));
  fake.add_file("sub/new.c");
  note_files_changed();
  EXPECT_TRUE(file_exists("sub/new.c"));
}

}  // namespace

// Names the search memo marks impossible together: each stem stands for a
// name per pair of ends, in lookups, in the printout's count, and when the
// marks move to a directory made later; a file made under such a name wins.
TEST_F(dir_cache, a_family_of_impossible_names_counts_as_its_names) {
  directory_listing* sub = listing_of_directory("sub");
  ASSERT_NE(sub, nullptr);
  impossible_family* f = add_impossible_family(sub, {{"", ".o"}, {"s.", ""}});
  f->stems.insert("a");
  f->stems.insert("b");
  for (const char* n : {"sub/a.o", "sub/s.a", "sub/b.o", "sub/s.b"}) {
    EXPECT_TRUE(file_is_impossible(n)) << n;
    EXPECT_EQ(look_up_file(n).impossible, true) << n;
    EXPECT_FALSE(look_up_file(n).exists) << n;
  }
  EXPECT_FALSE(file_is_impossible("sub/c.o") || file_is_impossible("sub/.o") ||
               file_is_impossible("sub/s.a.o"));
  testing::internal::CaptureStdout();
  print_directories();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("4 files, 4 impossibilities."),
            std::string::npos);

  fake.add_file("sub/a.o");
  refresh_cached_name("sub/a.o");
  EXPECT_TRUE(look_up_file("sub/a.o").exists);
  EXPECT_FALSE(file_is_impossible("sub/a.o"));
  fake.remove_file("/work/sub/a.o");
  refresh_cached_name("sub/a.o");
  EXPECT_TRUE(file_is_impossible("sub/a.o"));  // as a marked record would be again

  // Marks in a directory that could not be examined go with it once it can.
  EXPECT_FALSE(dir_contains("gen", ""));
  mark_file_impossible("gen/z.c");
  add_impossible_family(listing_of_directory("gen"), {{"", ".y"}})->stems.insert("z");
  fake.add_file("gen/foo.c");
  note_files_changed();
  EXPECT_TRUE(dir_contains("gen", ""));
  EXPECT_TRUE(file_is_impossible("gen/z.y") && file_is_impossible("gen/z.c"));
}
