// Times fetched ahead on the fake host: which questions they answer, and
// which go to the disk.
#include "base/stat_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/fake_host.h"

namespace {

class stat_ahead : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.add_directory("/work");
    fake.change_directory("/work");
    for (int i = 0; i < 100; ++i) fake.add_file("f" + std::to_string(i), (i + 10) * fake_host::second);
    set_host(&fake);
  }
  void TearDown() override {
    stop_fetching_ahead();
    set_host(nullptr);
  }
  // Lists f0 ... f99 and "absent" (position 101), fetches them all and
  // waits.
  void fetch_all(unsigned workers) {
    list = time_ahead_list();
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(list_time_ahead("f" + std::to_string(i)), std::uint32_t(i + 1));
    EXPECT_EQ(list_time_ahead("absent"), 101u);
    fetch_listed_times_ahead(workers);
    wait_for_fetching_ahead();
  }
  // The question about fN, listed at N + 1.
  bool ask(int n, file_time& t) {
    return time_fetched_ahead(list, std::uint32_t(n + 1), "f" + std::to_string(n), t);
  }
  fake_host fake;
  std::uint32_t list = 0;
};

TEST_F(stat_ahead, the_first_question_about_a_listed_path_is_answered) {
  for (unsigned workers : {1u, 3u}) {
    fake.set_modified("f5", 15 * fake_host::second);
    fetch_all(workers);
    EXPECT_EQ(listed_times_ahead(), 101u);
    EXPECT_EQ(listed_time_ahead(7), "f7");
    // The disk changed behind the fetch's back, which the engine announces
    // (see below): the answer is what was fetched.
    fake.set_modified("f5", 99 * fake_host::second);
    file_time t = 0;
    EXPECT_TRUE(ask(5, t));
    EXPECT_EQ(t, 15 * fake_host::second);
    EXPECT_FALSE(ask(5, t));  // asked again: the disk
    EXPECT_TRUE(ask(6, t));   // out of order too
    EXPECT_TRUE(ask(0, t));
    EXPECT_EQ(t, 10 * fake_host::second);
    EXPECT_TRUE(time_fetched_ahead(list, 101, "absent", t));
    EXPECT_EQ(t, missing);
    // A position that no longer holds the path asked for (the file was
    // renamed), one beyond the list, one of an earlier list: the disk.
    EXPECT_FALSE(time_fetched_ahead(list, 8, "renamed", t));
    EXPECT_FALSE(time_fetched_ahead(list, 102, "f101", t));
    EXPECT_FALSE(time_fetched_ahead(list - 1, 9, "f8", t));
    EXPECT_FALSE(time_fetched_ahead(list, 0, "f8", t));
    EXPECT_TRUE(ask(8, t));
    EXPECT_EQ(list_time_ahead("late"), 0u);  // the list is closed
    stop_fetching_ahead();
    EXPECT_FALSE(ask(1, t));
    EXPECT_NE(time_ahead_list(), list);  // the next list has a number of its own
    stop_fetching_ahead();
  }
}

// Times fetched before commands ran, or while they ran, are not used; ones
// fetched after they ended are.
TEST_F(stat_ahead, nothing_fetched_before_a_change_answers) {
  fetch_all(2);
  file_time t = 0;
  EXPECT_TRUE(ask(1, t));
  hold_times_fetched_ahead();
  EXPECT_FALSE(ask(2, t));
  release_times_fetched_ahead();
  EXPECT_FALSE(ask(3, t));
  stop_fetching_ahead();

  // Held from the start: every fetch is made while held.
  fetch_all(0);  // at least one worker
  hold_times_fetched_ahead();
  release_times_fetched_ahead();
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(ask(i, t));
  release_times_fetched_ahead();  // released twice: no new generation
  hold_times_fetched_ahead();
  EXPECT_FALSE(time_fetched_ahead(list, 101, "absent", t));
}

// Held while nothing was fetched yet: the fetches made after the release
// answer.
TEST_F(stat_ahead, fetches_after_a_release_answer) {
  list = time_ahead_list();
  for (int i = 0; i < 100; ++i) list_time_ahead("f" + std::to_string(i));
  hold_times_fetched_ahead();  // not fetching yet: nothing to hold
  fetch_listed_times_ahead(2);
  wait_for_fetching_ahead();
  file_time t = 0;
  EXPECT_TRUE(ask(9, t));
  EXPECT_EQ(t, 19 * fake_host::second);
}

TEST_F(stat_ahead, a_short_list_is_not_fetched) {
  list = time_ahead_list();
  for (int i = 0; i < int(fewest_worth_fetching) - 1; ++i) list_time_ahead("f" + std::to_string(i));
  fetch_listed_times_ahead(2);
  file_time t = 0;
  EXPECT_FALSE(ask(1, t));
  EXPECT_EQ(listed_times_ahead(), 0u);
}

}  // namespace
