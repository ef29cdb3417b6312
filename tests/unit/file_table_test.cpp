/*
 * Exercises the hash table of file records: looking names up, adding, renaming and merging
 * records, resolving dependencies, deleting intermediate files and printing the data base. The
 * table is a global shared by these tests, so the fixtures empty it before and after each one.
 * Small helpers build dependency lists and command scripts by hand, and read a bucket or a list
 * back as text for comparison. Most cases add records, set their members directly, call one
 * operation and then check both the records and the bucket chains. The tests of intermediates also
 * work on real files in a temporary directory.
 */
#include "language/file_table.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/memory.h"
#include "driver/data_base.h"
#include "driver/switches.h"
#include "language/command_script.h"
#include "base/name_hash.h"
#include "language/variables.h"

namespace {

// Records made by one test would be found by the next, so the data base is reset on both sides;
// bucket counts can then be checked as absolute numbers.
class file_table_test : public ::testing::Test {
 protected:
  void SetUp() override { reset_data_base(); }
  void TearDown() override { reset_data_base(); }
};

// Walks the chain of the bucket that the name hashes to, head first. The name itself need not be
// in the table, so any name with the same hash serves to inspect a bucket, even an empty one.
std::vector<std::string> bucket_of(std::string_view name) {
  std::vector<std::string> out;
  for (file_node* f = file_table.buckets[name_bucket(name, file_bucket_count)]; f;
       f = f->bucket_next)
    out.push_back(f->name);
  return out;
}

// Builds the list in the order given: tail points at the link to fill next, at first head itself,
// so an empty list needs no special case and yields null. The links carry just a name, as before
// resolve_dependencies ties them to records.
dep_link* deps(std::initializer_list<const char*> names) {
  dep_link* head = nullptr;
  dep_link** tail = &head;
  for (const char* n : names) {
    *tail = new dep_link;
    (*tail)->dep_name = n;
    tail = &(*tail)->next;
  }
  return head;
}

// Puts a space after every name, the last included, which is why the expected strings end in one.
std::string dep_names(const file_node* f) {
  std::string out;
  for (const dep_link* d = f->dependencies; d; d = d->next)
    out.append(dep_link_name(d)).append(" ");
  return out;
}

// A null makefile name stands for commands that came from implicit rule search instead of a
// makefile; the merge messages differ for that case.
command_script* script_at(const char* makefile, unsigned long line) {
  command_script* s = new command_script;
  s->text = "\techo\n";
  s->makefile_name = makefile;
  s->line_number = line;
  return s;
}

TEST_F(file_table_test, find_file_strips_dot_slash) {
  file_node* foo = add_file("foo");
  // A name made of nothing but "./" cannot lose it, or it would become empty; repeated slashes
  // still shrink, so ".//" finds this record.
  file_node* dot = add_file("./");
  for (const char* n : {"foo", "./foo", ".//foo", "././foo"}) EXPECT_EQ(find_file(n), foo) << n;
  for (const char* n : {"./", ".//"}) EXPECT_EQ(find_file(n), dot) << n;
  EXPECT_EQ(find_file("bar"), nullptr);
}

// Found as find_file finds, made as add_file makes; a name sharing only its
// last bytes with another (".y" and "x.y") is its own.
TEST_F(file_table_test, find_or_add_file_finds_before_it_makes) {
  file_node* suffix = add_file(".y");
  file_node* t = add_file("t");
  // Marks t as a double-colon target, so the next add_file makes a second entry. The lookups below
  // must still return the first one.
  t->first_double_colon = t;
  add_file("t");
  EXPECT_EQ(find_or_add_file("t"), t);
  EXPECT_EQ(find_or_add_file("./t"), t);
  EXPECT_EQ(find_file("x.y"), nullptr);
  file_node* made = find_or_add_file("x.y");
  EXPECT_NE(made, suffix);
  EXPECT_EQ(made->name, "x.y");
  EXPECT_EQ(find_file("x.y"), made);
  // The three are ".y", "t" and "x.y"; the second entry of "t" hangs off the first and is not
  // counted.
  EXPECT_EQ(file_table.bucket_records, 3u);
}

TEST_F(file_table_test, empty_name_is_an_internal_error) {
  EXPECT_DEATH(find_file(""), "internal error");
}

TEST_F(file_table_test, double_colon_entries_chain_in_reading_order) {
  file_node* first = add_file("t");
  // A record whose first_double_colon points to itself is the head of a double-colon target. This
  // has to be set before the name is added again, since it is what makes add_file chain a new
  // entry.
  first->first_double_colon = first;
  file_node* second = add_file("t");
  file_node* third = add_file("t");
  EXPECT_NE(second, first);
  EXPECT_EQ(first->next_double_colon, second);
  EXPECT_EQ(second->next_double_colon, third);
  EXPECT_EQ(third->first_double_colon, first);
  EXPECT_EQ(find_file("t"), first);
  EXPECT_EQ(file_table.bucket_records, 1u);
}

// Renaming any entry of a double-colon target renames the target: the first
// entry, the one in the table, and every other.
TEST_F(file_table_test, moving_a_later_double_colon_entry_moves_them_all) {
  file_node* first = add_file("t");
  first->first_double_colon = first;
  file_node* second = add_file("t");
  // The later entry is passed in, yet the first comes back, because that is the record the table
  // holds.
  EXPECT_EQ(move_file_name(second, "u"), first);
  EXPECT_EQ(find_file("u"), first);
  EXPECT_EQ(find_file("t"), nullptr);
  EXPECT_EQ(first->name, "u");
  EXPECT_EQ(second->name, "u");
}

TEST_F(file_table_test, move_within_a_bucket_keeps_the_place) {
  // Names ending in ".o" share a bucket; head insertion gives c.o b.o a.o.
  for (const char* n : {"a.o", "b.o", "c.o"}) add_file(n);
  ASSERT_EQ(bucket_of("a.o"), (std::vector<std::string>{"c.o", "b.o", "a.o"}));
  file_node* b = find_file("b.o");
  EXPECT_EQ(move_file_name(b, "d.o"), b);
  // "d.o" stands where "b.o" stood, between the other two; unlinking and inserting again would
  // have put it at the head.
  EXPECT_EQ(bucket_of("a.o"), (std::vector<std::string>{"c.o", "d.o", "a.o"}));
  EXPECT_EQ(find_file("d.o"), b);
  EXPECT_EQ(find_file("b.o"), nullptr);
}

TEST_F(file_table_test, move_to_another_bucket_goes_to_its_head) {
  add_file("x.c");
  file_node* a = add_file("a.o");
  file_node* d = move_file_name(a, "y.c");
  EXPECT_EQ(d, a);
  EXPECT_EQ(bucket_of("y.c"), (std::vector<std::string>{"y.c", "x.c"}));
  EXPECT_TRUE(bucket_of("a.o").empty());
  EXPECT_EQ(file_table.bucket_records, 2u);
}

// A merged record keeps the name it had at the merge; when the live record
// has moved on since, it is unlinked from the bucket it is in now.
TEST_F(file_table_test, moving_through_a_merge_unlinks_the_live_bucket) {
  file_node* f = add_file("a.x");
  file_node* q = add_file("b.y");
  file_node* k = add_file("k.y");  // shares the bucket of "b.y"
  move_file_name(f, "b.y");
  move_file_name(q, "c.z");
  // f was merged into q under "b.y", but q now lives under "c.z". The move must follow f to q and
  // unlink q there; going by f's old name would search the bucket of "b.y", where "k.y" has to
  // stay linked.
  EXPECT_EQ(move_file_name(f, "d.w"), q);
  EXPECT_EQ(bucket_of("k.y"), (std::vector<std::string>{"k.y"}));
  EXPECT_TRUE(bucket_of("c.z").empty());
  EXPECT_EQ(bucket_of("d.w"), (std::vector<std::string>{"d.w"}));
  EXPECT_EQ(find_file("k.y"), k);
  EXPECT_EQ(find_file("d.w"), q);
}

TEST_F(file_table_test, merge_combines_records) {
  file_node* f = add_file("src/a.c");
  file_node* q = add_file("a.c");
  f->dependencies = deps({"f1"});
  q->dependencies = deps({"q1"});
  // The flags are set on f alone, so whatever q shows afterwards came through the merge.
  f->is_phony = f->from_command_line = true;
  f->is_precious = f->described_as_target = f->implicit_searched = true;
  f->being_updated = f->was_updated = true;
  f->is_intermediate = f->missing_ok = true;
  f->modified_time = missing;
  q->modified_time = 5;
  f->commands = script_at("mk", 3);

  EXPECT_EQ(move_file_name(f, "a.c"), q);
  EXPECT_EQ(f->merged_into, q);
  EXPECT_EQ(find_file("a.c"), q);
  EXPECT_EQ(find_file("src/a.c"), nullptr);
  // The surviving record's own dependencies come first, and those of the moved one are appended.
  EXPECT_EQ(dep_names(q), "q1 f1 ");
  EXPECT_TRUE(q->is_phony && q->from_command_line);
  EXPECT_TRUE(q->is_precious && q->described_as_target && q->implicit_searched);
  EXPECT_TRUE(q->being_updated && q->was_updated);
  // Unlike the flags above, these two do not survive when just one of the records has them: q was
  // neither intermediate nor allowed to be missing, and stays so.
  EXPECT_FALSE(q->is_intermediate || q->missing_ok);
  // The missing time of f displaces the 5 that q had.
  EXPECT_EQ(q->modified_time, missing);
  EXPECT_EQ(q->commands, f->commands);  // taken over without a word
  EXPECT_EQ(file_table.bucket_records, 1u);

  // A record renamed once is followed to where it lives now.
  file_node* z = add_file("z.c");
  // f already points to q, so it is q that gets merged into z.
  EXPECT_EQ(move_file_name(f, "z.c"), z);
  EXPECT_EQ(q->merged_into, z);
}

TEST_F(file_table_test, merge_of_two_scripts_keeps_the_moved_one_and_says_so) {
  file_node* f = add_file("old");
  file_node* q = add_file("new");
  f->commands = script_at("mk", 3);
  q->commands = script_at("other.mk", 9);
  command_script* kept = f->commands;
  testing::internal::CaptureStderr();
  move_file_name(f, "new");
  // The messages are placed at mk:3, the script that is kept, while the text names other.mk:9, the
  // one that loses.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mk:3: Commands were specified for file `old' at other.mk:9,\n"
            "mk:3: but `old' is now considered the same file as `new'.\n"
            "mk:3: Commands for `new' will be ignored in favor of those for `old'.\n");
  EXPECT_EQ(q->commands, kept);

  file_node* g = add_file("g");
  file_node* h = add_file("h");
  g->commands = script_at("mk", 4);
  h->commands = script_at(nullptr, 0);  // found by implicit rule search
  testing::internal::CaptureStderr();
  move_file_name(g, "h");
  std::string err = testing::internal::GetCapturedStderr();
  // Compares the first line alone, the one whose wording depends on where the losing script came
  // from.
  EXPECT_EQ(err.substr(0, err.find('\n') + 1),
            "mk:4: Commands for file `g' were found by implicit rule search,\n");
}

TEST_F(file_table_test, renaming_between_kinds_is_fatal) {
  file_node* single = add_file("s");
  file_node* dc = add_file("d");
  dc->first_double_colon = dc;
  // The exit happens in a child process, so the table here is unchanged and the same two records
  // serve for the opposite direction.
  EXPECT_EXIT(move_file_name(single, "d"), ::testing::ExitedWithCode(2),
              "can't rename single-colon `s' to double-colon `d'");
  EXPECT_EXIT(move_file_name(dc, "s"), ::testing::ExitedWithCode(2),
              "can't rename double-colon `d' to single-colon `s'");
}

TEST_F(file_table_test, resolve_dependencies_and_special_targets) {
  add_file("x");
  file_node* t = add_file("t");
  // "./x" must resolve to the record already added as "x", while "y" has no record yet.
  t->dependencies = deps({"./x", "y"});
  file_node* phony = add_file(".PHONY");
  phony->dependencies = deps({"t"});
  file_node* dc = add_file("p");
  dc->first_double_colon = dc;
  file_node* dc2 = add_file("p");
  add_file(".PRECIOUS")->dependencies = deps({"p"});

  resolve_dependencies();
  ASSERT_NE(t->dependencies, nullptr);
  EXPECT_EQ(t->dependencies->dep_file, find_file("x"));
  // Once a link points to a record its own name is cleared, and the name is taken from the record.
  EXPECT_TRUE(t->dependencies->dep_name.empty());
  EXPECT_EQ(t->dependencies->next->dep_file, find_file("y"));
  EXPECT_TRUE(t->is_phony);
  EXPECT_EQ(t->modified_time, missing);
  // ".PRECIOUS" names "p" once, but the mark has to reach both double-colon entries.
  EXPECT_TRUE(dc->is_precious && dc2->is_precious);
  EXPECT_FALSE(find_file("x")->is_precious);
}

TEST_F(file_table_test, export_all_variables_needs_a_rule) {
  // The flag is a global, so it is set by hand before the test and cleared again at its end.
  export_all_variables = false;
  add_file(".EXPORT_ALL_VARIABLES");  // only mentioned
  resolve_dependencies();
  EXPECT_FALSE(export_all_variables);
  find_file(".EXPORT_ALL_VARIABLES")->described_as_target = true;
  resolve_dependencies();
  EXPECT_TRUE(export_all_variables);
  export_all_variables = false;
}

// Gives the records real files to delete. The process number in the directory name keeps parallel
// runs apart, and the working directory moves there because records and files use the same
// relative names.
class intermediates : public file_table_test {
 protected:
  void SetUp() override {
    file_table_test::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("tav_inter_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    for (const char* n : {"i1", "i2", "keep", "mk"}) {
      std::ofstream(n) << "";
      add_file(n)->is_intermediate = true;
    }
    find_file("keep")->is_precious = true;
    // "mk" is deleted like the others, but is left out of what gets printed.
    find_file("mk")->missing_ok = true;
    add_file("gone")->is_intermediate = true;  // no such file: skipped silently
  }
  void TearDown() override {
    // The old working directory is restored first, so that the process is not left standing in a
    // directory that is being removed.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    file_table_test::TearDown();
  }
  bool exists(const char* n) { return std::filesystem::exists(n); }
  std::filesystem::path dir_, old_;
};

TEST_F(intermediates, deleted_with_one_rm_line) {
  testing::internal::CaptureStdout();
  delete_intermediates(false);
  std::string out = testing::internal::GetCapturedStdout();
  // Either order of the names is accepted. "mk" is gone as well, though the line does not mention
  // it.
  EXPECT_TRUE(out == "rm i1 i2\n" || out == "rm i2 i1\n") << out;
  EXPECT_FALSE(exists("i1") || exists("i2") || exists("mk"));
  EXPECT_TRUE(exists("keep"));
}

// One that cannot be removed is named in the rm line like the others, and
// the failure follows.
TEST_F(intermediates, a_failed_removal_is_reported) {
  // A directory cannot be unlinked, which gives a failure that does not depend on file
  // permissions.
  std::filesystem::create_directory("dir");
  add_file("dir")->is_intermediate = true;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  delete_intermediates(false);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" dir"), std::string::npos) << out;
  EXPECT_EQ(err, "make: unlink: dir: Is a directory\n");
  EXPECT_TRUE(exists("dir"));
}

TEST_F(intermediates, silent_deletes_without_the_line) {
  switches.silent = 1;
  testing::internal::CaptureStdout();
  delete_intermediates(false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(exists("i1"));
}

TEST_F(intermediates, just_print_does_nothing_at_the_end_and_only_reports_after_a_signal) {
  switches.just_print = 1;
  testing::internal::CaptureStdout();
  delete_intermediates(false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStderr();
  // The argument tells a deletion after a signal from the one at the end of the run. Under
  // just_print the first reports each file without removing it, and the second stays silent.
  delete_intermediates(true);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("make: *** Deleting intermediate file `i1'\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("`mk'"), std::string::npos);
  EXPECT_TRUE(exists("i1") && exists("i2"));
}

TEST_F(file_table_test, dump_file_lines_in_order) {
  file_node* f = add_file("t");
  f->dependencies = deps({"a", "b"});
  f->described_as_target = f->is_precious = f->is_phony = f->from_command_line = true;
  f->missing_ok = f->implicit_searched = f->is_intermediate = f->was_updated = true;
  f->pattern_stem = keep_stem("st");
  f->also_makes = deps({"u"});
  f->modified_time = missing;
  f->update_status = 2;
  testing::internal::CaptureStdout();
  dump_file(f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nt: a b\n"
            "#  Precious file (dependency of .PRECIOUS).\n"
            "#  Phony target (dependency of .PHONY).\n"
            "#  Command-line target.\n"
            "#  A default or MAKEFILES makefile.\n"
            "#  Implicit rule search has been done.\n"
            "#  Implicit/static pattern stem: `st'\n"
            "#  File is an intermediate dependency.\n"
            "#  Also makes: u\n"
            "#  File does not exist.\n"
            "#  File has been updated.\n"
            "#  Failed to be updated: a command could not be started.\n");

  file_node* g = add_file("g");
  g->first_double_colon = g;
  // Times count nanoseconds: 3000000000 is 3 seconds, printed as "(3)" after the date. The text
  // before it is not compared.
  g->modified_time = 3000000000ull;
  g->update_status = 0;
  testing::internal::CaptureStdout();
  dump_file(g);
  std::string out = testing::internal::GetCapturedStdout();
  // The expected opening is exactly 21 characters long, newlines included. "g" was never described
  // as a target, hence the extra line, and its double colon shows after the name.
  EXPECT_EQ(out.substr(0, 21), "\n# Not a target:\ng::\n");
  EXPECT_NE(out.find(" (3)\n#  File has not been updated.\n#  Successfully updated.\n"),
            std::string::npos)
      << out;
}

// A record in a state that cannot be says which member is wrong, in the
// printout (sent to standard error here, where the death test looks) and in
// the internal error that ends the run.
TEST_F(file_table_test, dump_of_a_bad_state_aborts) {
  file_node* f = add_file("t");
  f->command_state = 7;
  EXPECT_DEATH(
      {
        dup2(2, 1);
        dump_file(f);
      },
      "#  Invalid value in `command_state' member!\n.*"
      "internal error: invalid value in `command_state' member\n$");
  // The command state has to be valid again, or the dump would stop there before it looked at
  // update_status.
  f->command_state = cs_finished;
  f->update_status = 5;
  EXPECT_DEATH(dump_file(f), "internal error: invalid value in `update_status' member\n$");
}

TEST_F(file_table_test, files_section_counts_bucket_records) {
  testing::internal::CaptureStdout();
  dump_files_data_base();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n# Files\n\n# No files.\n");
  file_node* d = add_file("d");
  d->first_double_colon = d;
  add_file("d");
  testing::internal::CaptureStdout();
  dump_files_data_base();
  std::string out = testing::internal::GetCapturedStdout();
  // The two entries of "d" count as one file, since they share one record in the buckets.
  EXPECT_NE(out.find("\n# 1 files in 1007 hash buckets.\n"), std::string::npos) << out;
  // The first and last places of "d::" differ only if it is printed at least twice.
  EXPECT_NE(out.find("d::"), out.rfind("d::"));  // both entries shown
}

}  // namespace
