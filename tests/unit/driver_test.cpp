#include "driver/driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/data_base.h"
#include "base/platform/host.h"
#include "base/signal_names.h"
#include "exec/dos/launch.h"
#include "tests/support/test_support.h"
#include "language/file_table.h"

// The label messages carry comes from argv[0] as start-up settles it; each
// run is a child that finds no makefile in an empty directory.
TEST(DriverDeathTest, ProgramLabelFromArgv0) {
  struct {
    const char* argv0;
    const char* label;
  } cases[] = {
      {"", "make"},
      {"/usr/local/bin/make", "make"},
      {"C:\\BIN\\MAKE.EXE", "MAKE.EXE"},  // only a lower-case ".exe" is cut
      {"c:\\bin\\make.exe", "make"},
      {".exe", ".exe"},  // the label must be longer than the suffix
      {"bin//tmake", "tmake"},
  };
  std::string empty = std::filesystem::temp_directory_path() / "tavmake-label-XXXXXX";
  ASSERT_NE(::mkdtemp(empty.data()), nullptr);
  for (auto& c : cases) {
    std::string expected = "^";
    for (const char* l = c.label; *l; ++l) expected += *l == '.' ? "\\." : std::string(1, *l);
    expected += ": \\*\\*\\* No targets specified and no makefile found\\.  Stop\\.\n$";
    std::string argv0 = c.argv0;
    char* argv[] = {argv0.data(), nullptr};
    EXPECT_EXIT(
        {
          if (::chdir(empty.c_str()) == 0) driver::run(1, argv);
        },
        ::testing::ExitedWithCode(2), expected)
        << c.argv0;
  }
  std::filesystem::remove(empty);
}

TEST(Driver, GoalNamesLoseDotSlash) {
  reset_data_base();
  file_node* a = driver::enter_goal_file("./foo");
  EXPECT_EQ(a->name, "foo");
  EXPECT_EQ(driver::enter_goal_file(".//./foo"), a);
  EXPECT_EQ(driver::enter_goal_file("./")->name, "./");
  EXPECT_EQ(driver::enter_goal_file(".//")->name, "./");
  reset_data_base();
}

// A restart names the standard-input copy wherever "-" reached --file; other
// makefile arguments stay as given.
TEST(Driver, RestartArgumentsNameTheStdinCopies) {
  arg_vector args({"--file=a", "-f", "-", "-kf-", "--makefile=-", "-f-", "-f", "b"});
  std::vector<char*> argv = args.pointers;
  std::vector<driver::stdin_file_argument> copies = {
      {argv[3], "/t/m1"}, {argv[4] + 3, "/t/m2"}, {argv[5] + 11, "/t/m3"}, {argv[6] + 2, "/t/m4"}};
  driver::point_file_arguments_at_copies(argv, copies);
  std::string order;
  for (size_t i = 1; argv[i]; ++i) order += std::string(i > 1 ? " " : "") + argv[i];
  EXPECT_EQ(order, "--file=a -f /t/m1 -kf/t/m2 --makefile=/t/m3 -f/t/m4 -f b");
}

// An empty command line takes its words from "_argc" and "_argv%d"; the
// protocol's entries leave the environment in every case.
TEST(Driver, ArgumentsRecoveredFromTheEnvironment) {
  for (const char* entry : {"_argc=3", "_argv0=x", "_argv1=-k", "_argv2=a b", "_argued=1"})
    ::putenv(const_cast<char*>(entry));
  char program[] = "make", goal[] = "all";
  char* empty_line[] = {program, nullptr};
  int argc = 1;
  char** argv = empty_line;
  recover_arguments(argc, argv);
  ASSERT_EQ(argc, 3);
  EXPECT_EQ(argv[0], program);
  EXPECT_STREQ(argv[1], "-k");
  EXPECT_STREQ(argv[2], "a b");
  EXPECT_EQ(argv[3], nullptr);
  for (const char* name : {"_argc", "_argv1", "_argued"}) EXPECT_EQ(std::getenv(name), nullptr);

  ::putenv(const_cast<char*>("_argc=1"));
  char* own_line[] = {program, goal, nullptr};
  argc = 2;
  argv = own_line;
  recover_arguments(argc, argv);
  EXPECT_EQ(argv, own_line);
  EXPECT_EQ(std::getenv("_argc"), nullptr);

  // A count that is no number of at least 1 is no message of the protocol.
  for (const char* entry : {"_argc=0", "_argc=-2", "_argc=3x", "_argc="}) {
    ::putenv(const_cast<char*>(entry));
    ::putenv(const_cast<char*>("_argv1=stray"));
    argc = 1;
    argv = empty_line;
    recover_arguments(argc, argv);
    EXPECT_EQ(argv, empty_line) << entry;
    EXPECT_EQ(std::getenv("_argv1"), nullptr) << entry;
  }
}

// A count naming more arguments than the environment holds would run with
// switches or goals missing: the run stops instead.
TEST(DriverDeathTest, IncompleteArgumentsInTheEnvironmentAreFatal) {
  char program[] = "make";
  char* empty_line[] = {program, nullptr};
  int argc = 1;
  char** argv = empty_line;
  ::putenv(const_cast<char*>("_argc=99999999999"));
  ::putenv(const_cast<char*>("_argv1=-n"));
  EXPECT_EXIT(recover_arguments(argc, argv), ::testing::ExitedWithCode(2),
              "make: \\*\\*\\* _argc is 99999999999, but _argv2 is not in the environment.  Stop.");
  ::unsetenv("_argc");
  ::unsetenv("_argv1");
}

// A restart finds a name without '/' along PATH; a file of no executable
// format runs through /bin/sh, whatever the environment's SHELL names.
TEST(DriverDeathTest, RestartSearchesPathAndFallsBackToTheShell) {
  char sh[] = "sh", dash_c[] = "-c", code[] = "exit 7", none[] = "no-such-program-tav";
  char* run_sh[] = {sh, dash_c, code, nullptr};
  char* run_none[] = {none, nullptr};
  EXPECT_EXIT(replace_process(run_sh, environ), ::testing::ExitedWithCode(7), "");
  EXPECT_EXIT(replace_process(run_none, environ), ::testing::ExitedWithCode(127),
              "no-such-program-tav: Command not found");

  char dir[] = "/tmp/tavmake-restart-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string script = std::string(dir) + "/plain";
  std::FILE* f = std::fopen(script.c_str(), "w");
  std::fputs("exit 5\n", f);
  std::fclose(f);
  ::chmod(script.c_str(), 0755);
  std::string path_entry = std::string("PATH=") + dir;
  char shell_entry[] = "SHELL=/bin/false", plain[] = "plain";
  char* env[] = {path_entry.data(), shell_entry, nullptr};
  char* run_plain[] = {plain, nullptr};
  EXPECT_EXIT(replace_process(run_plain, env), ::testing::ExitedWithCode(5), "");
  std::filesystem::remove_all(dir);
}

TEST(SignalNames, HostNumbers) {
  init_signal_names();
  EXPECT_STREQ(signal_description(2), "Interrupt");
  EXPECT_STREQ(signal_description(9), "Killed");
  EXPECT_STREQ(signal_description(31), "unknown signal");  // SIGSYS on Linux
  EXPECT_STREQ(signal_description(6), "Aborted");  // SIGABRT on Linux
  EXPECT_STREQ(signal_description(15), "Terminated");
  EXPECT_STREQ(signal_description(0), "unknown signal");
  EXPECT_STREQ(signal_description(99), "unknown signal");
}

namespace {

// The built program, beside the test binary.
std::string built_make() {
  std::string self = platform::self_executable();
  return self.substr(0, self.rfind('/') + 1) + "make";
}

struct interrupted_run {
  int status = -1;
  std::string errors;
  bool copies_left = true;
};

// Runs "make -f -" on a standard input that stays open, sends `sig` once the
// copy of standard input exists (the run is then reading it), then closes
// the input.
interrupted_run interrupt_stdin_read(int sig, bool ignored) {
  char dir[] = "/tmp/tavmake-signal-XXXXXX";
  EXPECT_NE(::mkdtemp(dir), nullptr);
  int in[2], err[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(err), 0);
  std::string program = built_make();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(err[1], 2);
    ::close(in[1]);
    ::close(err[0]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (ignored) ::signal(sig, SIG_IGN);
    ::setenv("TMPDIR", dir, 1);
    ::execl(program.c_str(), "make", "-f", "-", static_cast<char*>(nullptr));
    ::_exit(126);
  }
  ::close(in[0]);
  ::close(err[1]);
  EXPECT_EQ(::write(in[1], "all:;\n", 6), 6);
  for (int i = 0; i < 10000 && std::filesystem::is_empty(dir); ++i) ::usleep(1000);
  ::kill(pid, sig);
  ::close(in[1]);
  interrupted_run run;
  char buf[256];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) run.errors.append(buf, size_t(n));
  ::close(err[0]);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.copies_left = !std::filesystem::is_empty(dir);
  std::filesystem::remove_all(dir);
  return run;
}

}  // namespace

// With no child running, an interrupt or termination ends the run at once,
// and the standard-input copy goes with it; an inherited "ignore" stands.
TEST(DriverSignals, InterruptWhileReadingStandardInput) {
  struct {
    int sig;
    bool ignored;
    int status;
    const char* errors;
  } cases[] = {
      {SIGINT, false, 3, "Abnormal program termination\n"},
      {SIGTERM, false, 3, "Abnormal program termination\n"},
      {SIGINT, true, 0, ""},
  };
  if (::access(built_make().c_str(), X_OK) != 0)
    GTEST_SKIP() << "needs the program built beside the tests";
  for (auto& c : cases) {
    interrupted_run run = interrupt_stdin_read(c.sig, c.ignored);
    EXPECT_EQ(run.status, c.status) << c.sig;
    EXPECT_EQ(run.errors, c.errors) << c.sig;
    EXPECT_FALSE(run.copies_left) << c.sig;
  }
}
