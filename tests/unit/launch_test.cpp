#include "exec/dos/launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/platform/host.h"
#include "base/temp_files.h"
#include "exec/command_line.h"
#include "exec/dos/argument_passing.h"
#include "exec/dos/dos_args.h"
#include "language/variables.h"
#include "tests/support/test_support.h"

namespace {

using words = std::vector<std::string>;

// A scratch directory as the current directory, with a "bin" for PATH and
// a recorder program that writes its arguments, one per line, to "args"
// (followed by any environment entry starting with "_arg").
class Launch : public language_test {
 protected:
  void SetUp() override {
    language_test::SetUp();
    connect_launch_to_variables();
    saved_cwd_ = std::filesystem::current_path();
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/launchXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    std::filesystem::create_directory("bin");
    program("bin/recorder",
            "#!/bin/sh\n"
            "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > args\n"
            "env | grep '^_arg' >> args\n"
            "exit 3\n");
    environment_ = {"PATH=" + dir_ + "/bin", "HOME=/", "COMSPEC_UNUSED=1"};
  }
  void TearDown() override {
    std::filesystem::current_path(saved_cwd_);
    std::filesystem::remove_all(dir_);
    remove_temp_files();
    language_test::TearDown();
  }
  static void program(const std::string& path, const std::string& text, mode_t mode = 0755) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  char** envp() {
    pointers_.clear();
    for (std::string& e : environment_) pointers_.push_back(e.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
  }
  // Starts `argv` and waits for it: the exit status, or -1000 - result when
  // nothing started.
  int run(const words& argv) {
    started_program p = spawn_program(argv[0], argv, envp());
    if (p.result != 0) return -1000 - p.result;
    int status = 0;
    EXPECT_EQ(platform::wait_for_child(status, true), p.pid);
    response_seen_ = p.response_file.empty() ? "" : read(p.response_file);
    program_ended(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string lines(const words& w) {
    std::string out;
    for (const std::string& s : w) out += s + "\n";
    return out;
  }
  std::filesystem::path saved_cwd_;
  std::string dir_, response_seen_;
  words environment_;
  std::vector<char*> pointers_;
};

}  // namespace

// A short list reaches the program through the tail, split back by the
// runtime rules; argv[0] is the path found.
TEST_F(Launch, ShortListThroughTheTail) {
  EXPECT_EQ(run({"recorder", "a", "b c", R"(-DX="1")"}), 3);
  EXPECT_EQ(read("args"), lines({dir_ + "/bin/recorder", "a", "b c", "-DX=1"}));
}

// A native program takes a long list in the environment form: exactly the
// vector, and no protocol entry left in its environment.
TEST_F(Launch, LongListInTheEnvironmentForm) {
  words argv{"recorder", "", R"(say "hi")", "-DX=\"1\""};
  for (int i = 0; i < 100; ++i) argv.push_back("argument" + std::to_string(i));
  EXPECT_EQ(run(argv), 3);
  words expected = argv;
  expected[0] = dir_ + "/bin/recorder";
  EXPECT_EQ(read("args"), lines(expected));
}

// A program listed in ATFILEARGS gets "@file"; the file is gone once the
// program ended.
TEST_F(Launch, LongListInAResponseFile) {
  set_variable("ATFILEARGS", "recorder", origin_makefile, false);
  environment_.push_back("TMP=" + dir_);
  ::setenv("TMP", dir_.c_str(), 1);
  words argv{"recorder"};
  for (int i = 0; i < 100; ++i) argv.push_back("argument " + std::to_string(i));
  started_program p = spawn_program("recorder", argv, envp());
  ::unsetenv("TMP");
  ASSERT_EQ(p.result, 0);
  int status = 0;
  ASSERT_EQ(platform::wait_for_child(status, true), p.pid);
  std::string file = p.response_file;
  EXPECT_EQ(read("args"), lines({dir_ + "/bin/recorder", "@" + file}));
  EXPECT_EQ(split_dos_arguments(read(file)), words(argv.begin() + 1, argv.end()));
  program_ended(p);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(p.response_file.empty());
}

// Without an extension the forms .exe, .com and .bat come before the bare
// name; a name with one is taken as written.
TEST_F(Launch, ExtensionProbing) {
  program("bin/cc", "#!/bin/sh\necho bare > args\n");
  EXPECT_EQ(run({"cc"}), 0);
  EXPECT_EQ(read("args"), "bare\n");
  program("bin/cc.com", "#!/bin/sh\necho com > args\n");
  EXPECT_EQ(run({"cc"}), 0);
  EXPECT_EQ(read("args"), "com\n");
  program("bin/cc.exe", "#!/bin/sh\necho exe > args\n");
  EXPECT_EQ(run({"cc"}), 0);
  EXPECT_EQ(read("args"), "exe\n");
  EXPECT_EQ(run({"cc.com"}), 0);
  EXPECT_EQ(read("args"), "com\n");
}

TEST_F(Launch, FailuresToStart) {
  errno = 0;
  EXPECT_EQ(run({"no-such-tool", "x"}), -1002);  // not found: status 2
  EXPECT_EQ(errno, ENOENT);

  // Found but not loadable: status 1, with the host's reason.
  program("bin/data.exe", "not a program\n", 0644);
  program("bin/noformat.exe", "echo no interpreter line\n", 0755);
  for (const char* name : {"data.exe", "noformat.exe"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({name}), -1001) << name;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("bin/") + name + ": "), std::string::npos) << err;
  }

  // Too long for the tail and no way to pass it otherwise: -1.
  program("bin/dos.exe", "MZ plain DOS program", 0755);
  words argv{"dos"};
  for (int i = 0; i < 30; ++i) argv.push_back("argument" + std::to_string(i));
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(argv), -999);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("dos.exe: Argument list too long"),
            std::string::npos);
}

// A batch file runs through the command.com beside this program when COMSPEC
// is not set, and through COMSPEC when it is.
TEST_F(Launch, BatchFiles) {
  program("bin/build.bat", "@echo %0 %1 %2 > out\n", 0644);
  std::string self = platform::self_executable();
  // Builds that make only the unit tests have no command.com beside them.
  if (std::filesystem::exists(self.substr(0, self.rfind('/') + 1) + "command.com")) {
    EXPECT_EQ(run({"build", "one", "two"}), 0);
    EXPECT_EQ(read("out"), "build one two\n");
  }

  program("bin/shell", "#!/bin/sh\nprintf '%s|' \"$@\" > args\n");
  environment_.push_back("COMSPEC=" + dir_ + "/bin/shell");
  std::filesystem::create_directory("sub");
  program("sub/build.bat", "", 0644);
  EXPECT_EQ(run({"sub\\build", "a b"}), 0);
  EXPECT_EQ(read("args"), "/c sub\\build \"a b\"|");

  // " /c", the name and the arguments must fit the tail.
  words argv{"build"};
  for (int i = 0; i < 20; ++i) argv.push_back("argument" + std::to_string(i));
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(argv), -999);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("build.bat: Argument list too long"),
            std::string::npos);
}

// The restart finds the program along PATH (a name with '/' as written).
TEST(LocateProgram, WalksPathForNativePrograms) {
  std::string found;
  EXPECT_TRUE(locate_program("sh", "/nonexistent:/bin", found));
  EXPECT_EQ(found, "/bin/sh");
  EXPECT_TRUE(locate_program("sub\\x", "/bin", found));
  EXPECT_EQ(found, "sub/x");
  EXPECT_FALSE(locate_program("no-such-program-tav", "/bin:/usr/bin", found));
  EXPECT_TRUE(locate_program("sh", nullptr, found));  // the default list
  EXPECT_EQ(found, "/bin/sh");
}

// What the environment form writes, this program reads back at start-up:
// the arguments exactly, its own name kept, and no entry left behind.
TEST(EnvironmentProtocol, WriterAndReaderAgree) {
  words sent{"other-name", "-k", "a b", "", R"(say "hi")", "x=1"};
  environment_block block;
  ASSERT_TRUE(build_environment_block(block, nullptr, sent, true, 1 << 20));
  for (std::string& entry : block.arguments) ::putenv(entry.data());
  char program[] = "make";
  char* empty_line[] = {program, nullptr};
  int argc = 1;
  char** argv = empty_line;
  recover_arguments(argc, argv);
  ASSERT_EQ(argc, int(sent.size()));
  EXPECT_EQ(argv[0], program);
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(argv[i], sent[i]) << i;
  EXPECT_EQ(argv[argc], nullptr);
  for (char** e = environ; *e; ++e) EXPECT_NE(std::strncmp(*e, "_arg", 4), 0) << *e;
}
