#include "exec/dos/program_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/fake_host.h"

namespace {

// A scratch directory made the current directory for the test, with a
// PATH-like pair of directories "bin1" and "bin2" inside it.
class ProgramSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    saved_cwd_ = buf;
    std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/searchXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    mkdir("bin1", 0755);
    mkdir("bin2", 0755);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void make_file(const std::string& path, bool executable) {
    std::ofstream(path) << "x";
    chmod(path.c_str(), executable ? 0755 : 0644);
  }
  std::string saved_cwd_, dir_;
};

}  // namespace

TEST(DosExtension, LooksAtTheLastComponentOnly) {
  EXPECT_TRUE(has_dos_extension("cc.exe"));
  EXPECT_TRUE(has_dos_extension("dir.d/x.c"));
  EXPECT_FALSE(has_dos_extension("cc"));
  EXPECT_FALSE(has_dos_extension(".profile"));  // only a leading '.'
  EXPECT_FALSE(has_dos_extension("dir.d/cc"));
  EXPECT_FALSE(has_dos_extension("dir.d\\cc"));
  EXPECT_TRUE(is_batch_name("RUN.BAT"));
  EXPECT_TRUE(is_batch_name("sub/run.bat"));
  EXPECT_FALSE(is_batch_name("run.bats"));
}

TEST_F(ProgramSearch, ProbesExtensionsInLaunchOrder) {
  make_file("bin2/cc.com", false);
  EXPECT_EQ(search_dos_program("cc", "bin1:bin2"), "bin2/cc.com");
  make_file("bin2/cc.exe", false);
  EXPECT_EQ(search_dos_program("cc", "bin1:bin2"), "bin2/cc.exe");
  make_file("cc.bat", false);  // .exe along PATH comes before .bat here
  EXPECT_EQ(search_dos_program("cc", "bin1:bin2"), "bin2/cc.exe");
  make_file("cc.exe", false);  // the current directory before PATH
  EXPECT_EQ(search_dos_program("cc", "bin1:bin2"), "cc.exe");
}

TEST_F(ProgramSearch, CommandComOrderFinishesEachDirectoryFirst) {
  make_file("bin1/cc.bat", false);
  make_file("bin2/cc.com", false);
  EXPECT_EQ(search_dos_program("cc", "bin1:bin2", search_order::command_com_order), "bin1/cc.bat");
  make_file("bin1/cc.exe", false);
  make_file("bin1/cc.com", false);
  EXPECT_EQ(search_dos_program("cc", "bin1:bin2", search_order::command_com_order), "bin1/cc.com");
}

TEST_F(ProgramSearch, BareNameOnlyAlongPathAndOnlyWhenExecutable) {
  make_file("tool", true);
  EXPECT_EQ(search_dos_program("tool", "bin1"), "");  // not in the current directory
  EXPECT_EQ(search_dos_program("tool", "bin1::bin2"), "tool");  // an empty element is it
  make_file("bin2/tool", false);
  make_file("bin1/tool", true);
  EXPECT_EQ(search_dos_program("tool", "bin2:bin1"), "bin1/tool");
}

TEST_F(ProgramSearch, NameWithExtensionAsWritten) {
  make_file("bin1/run.sh", false);
  EXPECT_EQ(search_dos_program("run.sh", "bin1"), "bin1/run.sh");
  EXPECT_EQ(search_dos_program("run", "bin1"), "");
  mkdir("bin1/dir.exe", 0755);  // directories are never programs
  EXPECT_EQ(search_dos_program("dir", "bin1"), "");
}

TEST_F(ProgramSearch, NameWithDirectoryIsNotSearchedAlongPath) {
  make_file("bin1/cc.exe", false);
  EXPECT_EQ(search_dos_program("bin1\\cc", "bin2"), "bin1/cc.exe");
  EXPECT_EQ(search_dos_program("sub/cc", "bin1"), "");
  make_file("bin2/tool", true);
  EXPECT_EQ(search_dos_program("bin2/tool", ""), "bin2/tool");
}

// A directory searched often has its names read once and kept; what
// happens to it later must still show: a program made in it (which changes
// its time), and a file that was there and became executable (which does
// not). A directory that changed just before it was read is not kept, since
// a change in the same tick would leave its time as it was.
TEST(ProgramSearchKept, NamesReadOnceFollowEveryChange) {
  fake_host disk;
  set_host(&disk);
  disk.add_directory("/w/bin1");
  disk.add_directory("/w/bin2");
  disk.add_file("/w/bin1/tool");
  ASSERT_TRUE(disk.change_directory("/w"));
  disk.set_modified("/w/bin1", disk.clock - 100 * fake_host::second);
  disk.set_modified("/w/bin2", disk.clock + 100 * fake_host::second);  // changing now
  disk.set_modified("/w", disk.clock - 100 * fake_host::second);
  auto search_often = [](const char* name) {
    for (int i = 0; i < 300; ++i) ASSERT_EQ(search_dos_program(name, "bin2:bin1"), "") << i;
  };
  search_often("cc");
  // Read, and then kept (what earlier tests left under the same name is
  // another directory, so it may be read once more).
  EXPECT_GE(disk.reads_of("/w/bin1"), 1);
  EXPECT_LE(disk.reads_of("/w/bin1"), 2);
  disk.add_file("/w/bin1/cc.exe");
  disk.set_modified("/w/bin1", disk.clock);
  EXPECT_EQ(search_dos_program("cc", "bin2:bin1"), "bin1/cc.exe");

  disk.set_modified("/w/bin1", disk.clock - 50 * fake_host::second);
  search_often("tool");
  disk.make_executable("/w/bin1/tool");
  EXPECT_EQ(search_dos_program("tool", "bin2:bin1"), "bin1/tool");
  EXPECT_EQ(search_along_path("tool", "bin2:bin1"), "bin1/tool");

  // Made in the same tick as the last change bin2 had when it was read.
  search_often("ld");
  disk.add_file("/w/bin2/ld.exe");
  EXPECT_EQ(search_dos_program("ld", "bin2:bin1"), "bin2/ld.exe");
  set_host(nullptr);
}
