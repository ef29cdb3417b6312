#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "base/platform/host.h"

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

}  // namespace

// A signal that arrived while no wait was blocking does not leave the next
// wait blocked until the child ends by itself. In a child process, since the
// recorded signal stays recorded.
TEST(WaitForChildDeathTest, SignalBeforeTheWaitInterruptsIt) {
  EXPECT_EXIT(_exit(signal_before_the_wait()), ::testing::ExitedWithCode(0), "");
}
