#include "exec/dos/argument_passing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/temp_files.h"
#include "exec/command_line.h"
#include "exec/dos/dos_args.h"
#include "language/variables.h"
#include "tests/support/test_support.h"

namespace {

using words = std::vector<std::string>;

// Variables reset, and a scratch directory that TMP names.
class ArgumentPassing : public language_test {
 protected:
  void SetUp() override {
    language_test::SetUp();
    connect_launch_to_variables();
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/argsXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    const char* tmp = std::getenv("TMP");
    had_tmp_ = tmp != nullptr;
    if (tmp) saved_tmp_ = tmp;
    ::setenv("TMP", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_tmp_)
      ::setenv("TMP", saved_tmp_.c_str(), 1);
    else
      ::unsetenv("TMP");
    remove_temp_files();
    std::filesystem::remove_all(dir_);
    language_test::TearDown();
  }
  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The program name followed by `count` arguments "aaaa..." that make a
  // tail of exactly `length` characters.
  static words of_tail_length(std::size_t length) {
    words argv{"prog"};
    while (length > 0) {
      std::size_t n = std::min<std::size_t>(length - 1, 9);
      if (length - 1 - n == 1) --n;  // never leave a remainder too short for " x"
      argv.push_back(std::string(n, 'a'));
      length -= n + 1;
    }
    return argv;
  }
  std::string dir_, saved_tmp_;
  bool had_tmp_ = false;
};

// A DOS image header: `pages` 512-byte pages, `last` bytes in the last one.
std::string mz_image(unsigned pages, unsigned last, unsigned magic_at_end) {
  std::string image(pages * 512, '\0');
  image[0] = 'M', image[1] = 'Z';
  image[2] = char(last & 0xff), image[3] = char(last >> 8);
  image[4] = char(pages & 0xff), image[5] = char(pages >> 8);
  std::size_t size = last ? (pages - 1) * 512 + last : pages * 512;
  image.resize(size);
  image += char(magic_at_end & 0xff);
  image += char(magic_at_end >> 8);
  return image;
}

}  // namespace

TEST_F(ArgumentPassing, TailFitsUpTo126CharactersCountingQuotes) {
  set_variable("ENVARGS", "prog", origin_makefile, false);
  words at_limit = of_tail_length(126);
  command_tail t = build_command_tail("bin/prog", at_limit, "");
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.text.size(), 126u);
  EXPECT_FALSE(t.environment_form);

  words over = of_tail_length(127);
  t = build_command_tail("bin/prog", over, "");
  ASSERT_TRUE(t.ok);
  EXPECT_TRUE(t.environment_form);
  EXPECT_EQ(t.text, "");

  // The quotes of an argument with a blank count: 123 characters, the quotes
  // and the blank fill the tail; two more go over.
  words quoted{"prog", std::string(61, 'a') + " " + std::string(61, 'b')};
  EXPECT_FALSE(build_command_tail("bin/prog", quoted, "").environment_form);
  quoted[1] += "cc";
  EXPECT_TRUE(build_command_tail("bin/prog", quoted, "").environment_form);
}

// A batch file runs through its interpreter with " /c", its name as the
// command wrote it and the arguments; the interpreter reads that text whole.
TEST_F(ArgumentPassing, BatchFilesRunThroughTheirInterpreter) {
  command_tail t = build_command_tail("sub/FOO.BAT", {"sub/foo", "a", "b c"}, "/x/command.com");
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.program, "/x/command.com");
  EXPECT_EQ(t.text, " /c sub/foo a \"b c\"");
  environment_block block;
  ASSERT_TRUE(build_environment_block(block, nullptr, {}, false, 4096));
  EXPECT_EQ(child_invocation(t, block).argv, (words{"/x/command.com", "/c sub/foo a \"b c\""}));

  // " /c" and the name count: a list that fits another program's tail fails.
  words long_list = of_tail_length(124);
  long_list[0] = "foo";
  set_variable("ENVARGS", "foo.bat", origin_makefile, false);
  EXPECT_TRUE(build_command_tail("foo.exe", long_list, "").ok);
  t = build_command_tail("foo.bat", long_list, "/x/command.com");
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.error, E2BIG);
}

TEST_F(ArgumentPassing, ChooseArgumentMethod) {
  set_variable("ENVARGS", "cc1.exe::ld.exe", origin_makefile, false);
  set_variable("ATFILEARGS", "link.exe:", origin_makefile, false);
  const struct {
    std::string path;
    argument_method expected;
  } cases[] = {
      {dir_ + "/ld.exe", method_environment},  // listed: the file need not exist
      {"c:\\bin\\ld.exe", method_environment},
      {dir_ + "/LD.EXE", method_none},  // names compare exactly
      {dir_ + "/link.exe", method_response_file},
      {file("tool", "\177ELF\2\1\1"), method_environment},
      {file("script", "#!/bin/sh\nexit 0\n"), method_environment},
      {file("marked.exe", std::string("MZ..") + "x_argc" + '\0' + "y"), method_environment},
      {file("unmarked.exe", "MZ.. _argcv _argc"), method_none},
      {file("late.exe", std::string(32752 - 3, 'x') + "_argc" + '\0'), method_none},
      {file("coff.exe", mz_image(3, 100, 0x014c)), method_environment},
      {file("aout.exe", mz_image(2, 0, 0x010b)), method_environment},
      {file("plain.exe", mz_image(2, 0, 0x1234)), method_none},
      {file("text.com", "echo\n"), method_none},
      {dir_ + "/missing.exe", method_none},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_argument_method(c.path), c.expected) << c.path;
}

// A long list for a program listed in ATFILEARGS goes into a new file in TMP,
// quoted as on a tail; the tail names it after an '@'. Its owner deletes it.
TEST_F(ArgumentPassing, ResponseFile) {
  set_variable("ATFILEARGS", "link", origin_makefile, false);
  words argv{"link", "-o", "out file", R"(say "hi")", "x"};
  for (int i = 0; i < 40; ++i) argv.push_back("object" + std::to_string(i) + ".o");
  command_tail t = build_command_tail("bin/link", argv, "");
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.text, "@" + t.response_file);
  EXPECT_EQ(t.response_file.rfind(dir_ + "/make", 0), 0u);
  EXPECT_EQ(t.response_file.size(), dir_.size() + 1 + 10);
  ASSERT_FALSE(temp_files().empty());
  EXPECT_EQ(temp_files().back(), t.response_file);
  const std::size_t listed = temp_files().size();
  std::string text = read(t.response_file);
  EXPECT_EQ(text.rfind(R"(-o "out file" "say \"hi\"" x object0.o )", 0), 0u);
  EXPECT_EQ(split_dos_arguments(text), words(argv.begin() + 1, argv.end()));

  environment_block block;
  ASSERT_TRUE(build_environment_block(block, nullptr, argv, false, 4096));
  EXPECT_EQ(child_invocation(t, block).argv, (words{"bin/link", t.text}));

  // No directory to write in: no tail, nothing left listed.
  ::setenv("TMP", (dir_ + "/none").c_str(), 1);
  testing::internal::CaptureStderr();
  t = build_command_tail("bin/link", argv, "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("/none/make"), std::string::npos);
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(temp_files().size(), listed);
}

// The environment form reaches the child as its exact vector (argv[0] the
// program path); the protocol's entries are not left in its environment.
TEST_F(ArgumentPassing, EnvironmentForm) {
  char home[] = "HOME=/h", path[] = "PATH=/bin", argue[] = "_argued=1";
  char* envp[] = {home, path, argue, nullptr};
  words argv{"cc", "", "a b", R"(-DX="1")", "\\\"", "tab\there"};
  command_tail t;
  t.ok = t.environment_form = true;
  t.program = "/usr/bin/cc";
  environment_block block;
  ASSERT_TRUE(build_environment_block(block, envp, argv, true, 1 << 20));
  ASSERT_EQ(block.entries.size(), 3 + 1 + argv.size() + 1);
  EXPECT_STREQ(block.entries[3], "_argc=6");
  EXPECT_STREQ(block.entries[4], "_argv0=cc");
  EXPECT_STREQ(block.entries[6], "_argv2=a b");
  child_arguments child = child_invocation(t, block);
  words expected = argv;
  expected[0] = "/usr/bin/cc";
  EXPECT_EQ(child.argv, expected);
  ASSERT_EQ(child.envp.size(), 4u);
  EXPECT_EQ(child.envp[0], home);
  EXPECT_EQ(child.envp[2], argue);
  EXPECT_EQ(child.envp[3], nullptr);

  // The host's limit counts every string and pointer where the child gets
  // it: the protocol's entries as the vector they become.
  std::size_t received = 0;
  for (const std::string& a : child.argv) received += a.size() + 1 + sizeof(char*);
  for (char* e : child.envp) received += (e ? std::strlen(e) + 1 : 0) + sizeof(char*);
  EXPECT_EQ(block.size, received + sizeof(char*) + argv[0].size() - child.argv[0].size());
  EXPECT_FALSE(build_environment_block(block, envp, argv, true, block.size - 1));
  EXPECT_TRUE(build_environment_block(block, envp, argv, false, 64));
}

// Random vectors come back unchanged through the tail or, when too long for
// it, the environment form: short lists hold arguments that are non-empty
// and either hold a blank or no '"'; long ones anything.
TEST_F(ArgumentPassing, ArgumentsRoundTrip) {
  set_variable("ENVARGS", "prog", origin_makefile, false);
  std::mt19937 random(20261224);
  const std::string alphabet = "ab\\\" \t.x/'%";
  int long_lists = 0;
  for (int round = 0; round < 3000; ++round) {
    words argv{"prog"};
    int count = int(random() % 30);
    bool any = random() % 4 == 0;  // no restriction: only long lists keep them
    while (int(argv.size()) <= count) {
      std::string arg;
      int length = int(random() % 9) + (any ? 0 : 1);
      for (int i = 0; i < length; ++i) arg += alphabet[random() % alphabet.size()];
      bool blank = arg.find_first_of(" \t") != std::string::npos;
      if (!any && !blank && arg.find('"') != std::string::npos) continue;
      argv.push_back(arg);
    }
    command_tail t = build_command_tail("dir/prog", argv, "");
    ASSERT_TRUE(t.ok);
    if (any && !t.environment_form) continue;
    long_lists += t.environment_form;
    environment_block block;
    ASSERT_TRUE(build_environment_block(block, nullptr, argv, t.environment_form, 1 << 20));
    words expected = argv;
    expected[0] = "dir/prog";
    ASSERT_EQ(child_invocation(t, block).argv, expected) << "tail: " << t.text;
  }
  EXPECT_GT(long_lists, 100);
}
