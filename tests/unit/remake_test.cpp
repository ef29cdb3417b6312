#include "exec/remake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/file_table.h"
#include "tests/support/fake_disk_test.h"

namespace {

class remake : public fake_disk_test {
 protected:
  // A target of a rule without commands, depending on `deps` in order.
  file_node* target(const char* name, const std::vector<file_node*>& deps) {
    file_node* f = add_file(name);
    f->described_as_target = true;
    dep_link** tail = &f->dependencies;
    for (file_node* d : deps) {
      *tail = new dep_link;
      (*tail)->dep_file = d;
      tail = &(*tail)->next;
    }
    return f;
  }
};

TEST_F(remake, library_is_looked_for_here_then_in_the_library_directories) {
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
    file_time t = not_looked_up;
    bool found = find_library(name, &t);
    EXPECT_EQ(found, c.found != nullptr) << c.present[0];
    if (!c.found) continue;
    EXPECT_EQ(name, c.found);
    EXPECT_EQ(t, 5 * fake_host::second);
  }
}

TEST_F(remake, library_dependency_takes_the_name_of_the_archive) {
  disk.add_file("/usr/lib/libz.a", 7 * fake_host::second);
  file_node* lib = add_file("-lz");
  EXPECT_EQ(target_time(lib, false), missing);
  EXPECT_EQ(target_time(lib, true), 7 * fake_host::second);
  EXPECT_EQ(live_file(lib)->name, "/usr/lib/libz.a");
}

TEST_F(remake, times_compare_below_the_second) {
  disk.add_file("/work/dep", 10 * fake_host::second + 2);
  disk.add_file("/work/out", 10 * fake_host::second + 1);
  file_node* out = target("out", {add_file("dep")});
  EXPECT_EQ(update_file(out, 0), 0);
  // No commands and no dependency changed during the run: not remade, but
  // the dependency was seen to be newer.
  EXPECT_EQ(out->update_status, us_success);
  EXPECT_TRUE(out->dependencies->remade || out->dependencies->newer);
}

// A loop closed through the second entry of a double-colon target is
// dropped like any other, at the link that closes it.
TEST_F(remake, loop_through_a_later_double_colon_entry_is_dropped) {
  file_node* e = target("e", {});
  file_node* f = add_file("f");
  file_node* d1 = target("d", {e});
  d1->first_double_colon = d1;
  file_node* d2 = target("d", {f});
  ASSERT_EQ(d2->first_double_colon, d1);
  target("f", {d1});
  testing::internal::CaptureStderr();
  EXPECT_EQ(update_file(d1, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "make: Circular f <- d dependency dropped.\n");
  EXPECT_EQ(f->dependencies, nullptr);
  EXPECT_TRUE(d1->was_updated && d2->was_updated && f->was_updated);
}

}  // namespace
