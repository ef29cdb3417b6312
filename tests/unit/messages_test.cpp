/*
 * Pins the text, the stream and the exit status of the program's messages. Prefixes are built from
 * the global label and nesting level in run_identity, so the tests set these before reporting.
 * Forms that end the program run as death tests in a child process, whose changes to the globals
 * do not reach the other tests.
 */
#include "base/messages.h"
#include "base/run_identity.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "driver/driver.h"
#include "base/fatal_signal.h"

namespace {

// Saves the label and level when constructed and puts them back at scope end, so one test's values
// do not leak into the next.
struct label_guard {
  std::string label = run_identity::program_label;
  unsigned level = run_identity::nesting_level;
  ~label_guard() {
    run_identity::program_label = label;
    run_identity::nesting_level = level;
  }
};

}  // namespace

TEST(Messages, PrefixShowsLevelOnlyWhenNested) {
  label_guard g;
  run_identity::program_label = "make";
  run_identity::nesting_level = 0;
  EXPECT_EQ(message_prefix(), "make: ");
  run_identity::nesting_level = 2;
  EXPECT_EQ(message_prefix(), "make[2]: ");
}

TEST(Messages, ErrorAndLineFormsOnStderr) {
  label_guard g;
  run_identity::program_label = "make";
  run_identity::nesting_level = 2;
  testing::internal::CaptureStderr();
  report_error("bad `%s'", "x");
  report_at_line("Makefile", 7, "missing separator");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "make[2]: bad `x'\nMakefile:7: missing separator\n");
}

TEST(Messages, ProgressGoesToStdout) {
  label_guard g;
  run_identity::program_label = "make";
  run_identity::nesting_level = 0;
  testing::internal::CaptureStdout();
  report_progress("`%s' is up to date.", "all");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "make: `all' is up to date.\n");
}

TEST(MessagesDeathTest, FatalFormsEndWithStatusTwo) {
  EXPECT_EXIT(
      {
        run_identity::program_label = "make";
        run_identity::nesting_level = 0;
        report_fatal("No targets");
      },
      testing::ExitedWithCode(2), "^make: \\*\\*\\* No targets\\.  Stop\\.\n$");
  // The level of 3 does not appear in the expected text: file and line take the place of the
  // program prefix.
  EXPECT_EXIT(
      {
        run_identity::nesting_level = 3;
        report_fatal_at_line("a.mk", 12, "missing `endif'");
      },
      testing::ExitedWithCode(2), "^a\\.mk:12: \\*\\*\\* missing `endif'\\.  Stop\\.\n$");
}

// A read that the run's own interrupt cut short (a makefile on a FIFO, say)
// ends the run as interrupted, not with the read's error.
TEST(MessagesDeathTest, InterruptedCallEndsTheRunAsInterrupted) {
  // errno is set after the raise, so nothing done for the signal can overwrite EINTR before the
  // report. The anchored pattern also proves that in.mk is not mentioned.
  EXPECT_EXIT(
      {
        set_fatal_signal_action([](int) { std::fputs("Abnormal program termination\n", stderr); });
        install_fatal_signal_handlers();
        std::raise(SIGINT);
        errno = EINTR;
        report_fatal_system_error("in.mk");
      },
      testing::ExitedWithCode(3), "^Abnormal program termination\n$");
}

TEST(Messages, SystemErrorTexts) {
  label_guard g;
  run_identity::program_label = "make";
  run_identity::nesting_level = 0;
  EXPECT_STREQ(error_text(100000), "Unknown error 100000");
  errno = ENOENT;
  testing::internal::CaptureStderr();
  // Both arguments are printed before ": " and the error text, so an empty second one leaves two
  // colons in a row.
  report_system_error("getcwd: ", "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "make: getcwd: : No such file or directory\n");
}
