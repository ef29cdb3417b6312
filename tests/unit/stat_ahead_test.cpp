// Times fetched ahead on the fake host: which questions they answer, and
// which go to the disk.
#include "base/stat_ahead.h"

#include <gtest/gtest.h>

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
  // Lists f0 ... f99 and "absent", fetches them all and waits.
  void fetch_all(unsigned workers) {
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(list_time_ahead("f" + std::to_string(i)));
    EXPECT_TRUE(list_time_ahead("absent"));
    EXPECT_FALSE(list_time_ahead("f7"));  // listed once
    fetch_listed_times_ahead(workers);
    wait_for_fetching_ahead();
  }
  fake_host fake;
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
    EXPECT_TRUE(time_fetched_ahead("f5", t));
    EXPECT_EQ(t, 15 * fake_host::second);
    EXPECT_FALSE(time_fetched_ahead("f5", t));  // asked again: the disk
    EXPECT_TRUE(time_fetched_ahead("f6", t));   // out of order too
    EXPECT_TRUE(time_fetched_ahead("f0", t));
    EXPECT_EQ(t, 10 * fake_host::second);
    EXPECT_TRUE(time_fetched_ahead("absent", t));
    EXPECT_EQ(t, missing);
    EXPECT_FALSE(time_fetched_ahead("unlisted", t));
    EXPECT_FALSE(list_time_ahead("late"));  // the list is closed
    stop_fetching_ahead();
    EXPECT_FALSE(time_fetched_ahead("f1", t));
  }
}

// Times fetched before commands ran, or while they ran, are not used; ones
// fetched after they ended are.
TEST_F(stat_ahead, nothing_fetched_before_a_change_answers) {
  fetch_all(2);
  file_time t = 0;
  EXPECT_TRUE(time_fetched_ahead("f1", t));
  hold_times_fetched_ahead();
  EXPECT_FALSE(time_fetched_ahead("f2", t));
  release_times_fetched_ahead();
  EXPECT_FALSE(time_fetched_ahead("f3", t));
  stop_fetching_ahead();

  // Held from the start: every fetch is made while held.
  fetch_all(0);  // at least one worker
  hold_times_fetched_ahead();
  release_times_fetched_ahead();
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(time_fetched_ahead("f" + std::to_string(i), t));
  release_times_fetched_ahead();  // released twice: no new generation
  hold_times_fetched_ahead();
  EXPECT_FALSE(time_fetched_ahead("absent", t));
}

// Held while nothing was fetched yet: the fetches made after the release
// answer.
TEST_F(stat_ahead, fetches_after_a_release_answer) {
  for (int i = 0; i < 100; ++i) list_time_ahead("f" + std::to_string(i));
  hold_times_fetched_ahead();  // not fetching yet: nothing to hold
  fetch_listed_times_ahead(2);
  wait_for_fetching_ahead();
  file_time t = 0;
  EXPECT_TRUE(time_fetched_ahead("f9", t));
  EXPECT_EQ(t, 19 * fake_host::second);
}

TEST_F(stat_ahead, a_short_list_is_not_fetched) {
  for (int i = 0; i < int(fewest_worth_fetching) - 1; ++i) list_time_ahead("f" + std::to_string(i));
  fetch_listed_times_ahead(2);
  file_time t = 0;
  EXPECT_FALSE(time_fetched_ahead("f1", t));
  EXPECT_EQ(listed_times_ahead(), 0u);
}

}  // namespace
