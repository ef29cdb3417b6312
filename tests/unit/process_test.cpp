#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "base/platform/host.h"
#include "base/platform/posix_vfork_child.h"

namespace {

// 0 when a signal recorded before a blocking wait interrupts that wait, until
// the caller acknowledges it.
int signal_before_the_wait() {
  platform::install_signal_recorder(SIGTERM);
  char sleep_path[] = "/bin/sleep", seconds[] = "30";
  char* argv[] = {sleep_path, seconds, nullptr};
  long pid = platform::spawn_process(sleep_path, argv, nullptr, false);
  if (pid <= 0) return 1;
  std::raise(SIGTERM);  // as while a command was being started
  int status = 0;
  errno = 0;
  if (platform::wait_for_child(status, true) != -1 || errno != EINTR) return 2;
  if (platform::wait_for_child(status, false) != 0) return 3;  // still running
  platform::acknowledge_signals();
  platform::kill_process(pid, SIGKILL);
  if (platform::wait_for_child(status, true) != pid || !WIFSIGNALED(status)) return 4;
  return 0;
}

// Raises `sig` in a process our handlers take for a vfork child before its
// exec (`in_child`) or for the make. The make's clean-up ends with 9.
int raise_under_our_handlers(int sig, bool in_child) {
  platform::install_signal_recorder(SIGTERM);
  platform::install_crash_cleanup(+[] { _exit(9); });
  platform::vfork_parent = in_child ? ::getppid() : 0;
  std::raise(sig);
  return platform::recorded_signal() == sig ? 0 : 3;
}

}  // namespace

// A signal let into a vfork child just before its exec takes its default
// action there, as it would in the program: the child records nothing in
// the make's memory and never runs the make's clean-up.
TEST(VforkChildDeathTest, OurHandlersGiveTheDefaultActionInTheChild) {
  EXPECT_EXIT(_exit(raise_under_our_handlers(SIGTERM, true)), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EXIT(_exit(raise_under_our_handlers(SIGUSR1, true)), ::testing::KilledBySignal(SIGUSR1), "");
  EXPECT_EXIT(_exit(raise_under_our_handlers(SIGTERM, false)), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(_exit(raise_under_our_handlers(SIGUSR1, false)), ::testing::ExitedWithCode(9), "");
}

// A signal that arrived while no wait was blocking does not leave the next
// wait blocked until the child ends by itself. In a child process, since the
// recorded signal stays recorded.
TEST(WaitForChildDeathTest, SignalBeforeTheWaitInterruptsIt) {
  EXPECT_EXIT(_exit(signal_before_the_wait()), ::testing::ExitedWithCode(0), "");
}
