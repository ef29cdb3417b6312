// Fatal signals: every signal the run ends for gets the same clean-up and
// status 3, and signals that arrive during the clean-up do not cut it short.
#include "base/fatal_signal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

void clean_up_under_fire(int sig) {
  // Another kill, Ctrl-C, and the terminal going away meanwhile.
  std::raise(SIGTERM);
  std::raise(SIGINT);
  std::raise(SIGHUP);
  check_fatal_signal();  // must return: the clean-up is already running
  std::fprintf(stderr, "cleaned up after %d\n", sig);
}

TEST(FatalSignalDeathTest, SecondSignalDoesNotSkipTheCleanUp) {
  EXPECT_EXIT(
      {
        set_fatal_signal_action(clean_up_under_fire);
        install_fatal_signal_handlers();
        std::raise(SIGTERM);
        check_fatal_signal();
        std::fputs("not reached\n", stderr);
      },
      testing::ExitedWithCode(3), "^cleaned up after 15\n$");
}

TEST(FatalSignalDeathTest, HangupAndQuitEndTheRunLikeTermination) {
  for (int sig : {SIGHUP, SIGQUIT}) {
    EXPECT_EXIT(
        {
          set_fatal_signal_action([](int s) { std::fprintf(stderr, "cleaned up after %d\n", s); });
          install_fatal_signal_handlers();
          std::raise(sig);
          check_fatal_signal();
        },
        testing::ExitedWithCode(3), "^cleaned up after " + std::to_string(sig) + "\n$");
  }
}

}  // namespace
