#include "exec/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using words = std::vector<std::string>;

struct split_case {
  const char* text;
  const char* shell;  // nullptr: the default interpreter, /bin/sh
  const char* ifs;
  words expected;
  bool through_interpreter;
  int end_offset = -1;  // where *end points, -1 for none
};

}  // namespace

TEST(SplitCommandLine, Table) {
  const char* cmd = "command.com";
  const split_case cases[] = {
      // Simple commands start the program directly.
      {"cc -c foo.c", cmd, nullptr, {"cc", "-c", "foo.c"}, false},
      {"  cc\t -c   foo.c  ", cmd, nullptr, {"cc", "-c", "foo.c"}, false},
      {"cc -DX=1 x.c", cmd, nullptr, {"cc", "-DX=1", "x.c"}, false},
      {"cc 'a b'.c", cmd, nullptr, {"cc", "a b.c"}, false},
      {"cc 'a > b' ''", cmd, nullptr, {"cc", "a > b", ""}, false},
      {"cc a\\ b", cmd, nullptr, {"cc", "a b"}, false},
      {"echo \\> \\%x", cmd, nullptr, {"echo", ">", "%x"}, false},
      {"cc a\\", cmd, nullptr, {"cc", "a"}, false},
      {"cc a\\\n\tb", cmd, nullptr, {"cc", "a", "b"}, false},
      {"cc \\\n\t  b", cmd, nullptr, {"cc", "b"}, false},
      {"cc 'a\\\n\tb'", cmd, nullptr, {"cc", "ab"}, false},
      {"cc 'a\\b'", cmd, nullptr, {"cc", "a\\b"}, false},
      {"cc a\nb", cmd, nullptr, {"cc", "a\nb"}, false},  // no end position asked for
      {"echo a&b ^c", cmd, nullptr, {"echo", "a&b", "^c"}, false},
      {"DIR", cmd, nullptr, {"DIR"}, false},  // built-in names match exactly
      {"cdx /d", cmd, nullptr, {"cdx", "/d"}, false},
      {"cc x", "c:\\dos\\command", nullptr, {"cc", "x"}, false},
      {"cc x", cmd, " \t\n", {"cc", "x"}, false},
      {"   ", cmd, nullptr, {}, false},

      // Metacharacters, built-ins, leading assignments, open quotes and an
      // unusual IFS hand the whole text to COMMAND.COM after " /c ".
      {"echo done > log", cmd, nullptr, {cmd, " /c echo done > log"}, true},
      {"copy a b", cmd, nullptr, {cmd, " /c copy a b"}, true},
      {"dir", cmd, nullptr, {cmd, " /c dir"}, true},
      {"DEBUG=1 cc x.c", cmd, nullptr, {cmd, " /c DEBUG=1 cc x.c"}, true},
      {"DEBUG=1", cmd, nullptr, {cmd, " /c DEBUG=1"}, true},  // no blank after it
      {"cc 'a b", cmd, nullptr, {cmd, " /c cc 'a b"}, true},
      {"echo 100%", cmd, nullptr, {cmd, " /c echo 100%"}, true},
      {"cc x", cmd, ":", {cmd, " /c cc x"}, true},
      {"../bin/tool -o a/b > x", cmd, nullptr, {cmd, " /c ..\\bin\\tool -o a/b > x"}, true},
      {"cc x", "/usr/dos/command", nullptr, {"cc", "x"}, false},

      // 4DOS and NDOS: '^' and '&' are metacharacters too, other built-ins.
      {"echo a&b", "4dos", nullptr, {"4dos", " /c echo a&b"}, true},
      {"cc ^x", "ndos.com", nullptr, {"ndos.com", " /c cc ^x"}, true},
      {"echo hi", "/dos/4dos.com", nullptr, {"/dos/4dos.com", " /c echo hi"}, true},
      {"type x", "4dos", nullptr, {"type", "x"}, false},

      // Any other interpreter is a Unix-like shell: always "-c" and the text
      // as one word, whatever it holds.
      {"cc -c foo.c", "/bin/sh", nullptr, {"/bin/sh", "-c", "cc -c foo.c"}, true},
      {"echo 'a  b' \"$x\" 50% > f; x=1 | y\\z",
       "/bin/sh",
       nullptr,
       {"/bin/sh", "-c", "echo 'a  b' \"$x\" 50% > f; x=1 | y\\z"},
       true},
      {"echo a \\\n\t  b", "/bin/sh", nullptr, {"/bin/sh", "-c", "echo a  b"}, true},
      {"cc x", "COMMAND.COM", nullptr, {"COMMAND.COM", "-c", "cc x"}, true},
      {"cc x", "bash -e", nullptr, {"bash", "-e", "-c", "cc x"}, true},
      // No interpreter named, or an empty name: /bin/sh, as a shell.
      {"cc -c foo.c", nullptr, nullptr, {"/bin/sh", "-c", "cc -c foo.c"}, true},
      {"copy a b", "", nullptr, {"/bin/sh", "-c", "copy a b"}, true},
      // Double quotes in a text without blanks: a leading blank has the
      // command tail quote the word, so they reach the shell as written.
      {"echo\"'\"x", "/bin/sh", nullptr, {"/bin/sh", "-c", " echo\"'\"x"}, true},
      {"a\\\"b", "/bin/sh", nullptr, {"/bin/sh", "-c", " a\\\"b"}, true},
      // Without an end position the newlines go to the shell too.
      {"echo a\necho b", "/bin/sh", nullptr, {"/bin/sh", "-c", "echo a\necho b"}, true},
  };
  for (const split_case& c : cases) {
    words got = split_command_line(c.text, nullptr, c.shell, c.ifs);
    EXPECT_EQ(got, c.expected) << "command: " << c.text;
  }
}

// With an end position asked for, a newline outside quotes ends the command
// and the rest is the next one; COMMAND.COM gets the text whole.
TEST(SplitCommandLine, EndPosition) {
  const char* cmd = "command.com";
  const split_case cases[] = {
      {"cc a\necho b > c", cmd, nullptr, {"cc", "a"}, false, 4},
      {"cc a\\\nb\nc", cmd, nullptr, {"cc", "a", "b"}, false, 7},
      {"\necho x", cmd, nullptr, {}, false, 0},
      {"cc 'a\nb'", cmd, nullptr, {cmd, " /c cc 'a\nb'"}, true},
      {"cd x\ncc y", cmd, nullptr, {cmd, " /c cd x\ncc y"}, true},
      {"dir\ncc y", cmd, nullptr, {cmd, " /c dir\ncc y"}, true},
      {"echo a > b\ncc y", cmd, nullptr, {cmd, " /c echo a > b\ncc y"}, true},
      {"echo a > b\ncc y", "/bin/sh", nullptr, {"/bin/sh", "-c", "echo a > b"}, true, 10},
      // A shell is not started for an empty line.
      {"\necho x", nullptr, nullptr, {}, false, 0},
      {"  \t\necho x", "/bin/sh", nullptr, {}, false, 3},
      {"echo\"x\"\ny z", "/bin/sh", nullptr, {"/bin/sh", "-c", " echo\"x\""}, true, 7},
  };
  for (const split_case& c : cases) {
    const char* end = reinterpret_cast<const char*>(1);
    words got = split_command_line(c.text, &end, c.shell, c.ifs);
    EXPECT_EQ(got, c.expected) << "command: " << c.text;
    EXPECT_EQ(end ? int(end - c.text) : -1, c.end_offset) << "command: " << c.text;
  }
}

#include "base/switch_values.h"
#include "language/variables.h"
#include "tests/support/test_support.h"

class BuildCommandArgv : public language_test {};

// SHELL and IFS come from the variables; an undefined IFS is not warned
// about even under --warn-undefined-variables, which stays on afterwards.
TEST_F(BuildCommandArgv, ExpandsShellAndIfsQuietly) {
  switches.warn_undefined_variables = 1;
  set_variable("SH_NAME", "/bin/sh", origin_makefile, false);
  set_variable("SHELL", "$(SH_NAME)", origin_makefile, true);
  testing::internal::CaptureStderr();
  const char* end = nullptr;
  bool shell_text = false;
  words got = build_command_argv("cc x\nrest", &end, nullptr, nullptr, &shell_text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(got, (words{"/bin/sh", "-c", "cc x"}));
  EXPECT_TRUE(shell_text);
  ASSERT_NE(end, nullptr);
  EXPECT_STREQ(end, "\nrest");
  EXPECT_EQ(switches.warn_undefined_variables, 1);

  set_variable("SHELL", "command.com", origin_makefile, false);
  set_variable("IFS", ",", origin_makefile, false);
  EXPECT_EQ(build_command_argv("cc x", nullptr, nullptr, nullptr, &shell_text),
            (words{"command.com", " /c cc x"}));
  EXPECT_FALSE(shell_text);  // only a shell's "-c" may become a script
}

// Asked for native programs, a command a POSIX shell would only split at
// blanks and run is split here and its program started directly; anything
// the shell would act on goes to SHELL -c whole.
TEST(SplitCommandLine, NativeProgramsForAPosixShell) {
  const struct {
    const char* text;
    const char* ifs;
    words expected;
    bool native;
  } cases[] = {
      {"cc -c foo.c -o foo.o", nullptr, {"cc", "-c", "foo.c", "-o", "foo.o"}, true},
      {"  cc\t-DX=1  a,b:c+d@e%f  ", nullptr, {"cc", "-DX=1", "a,b:c+d@e%f"}, true},
      {"./tool/run x", nullptr, {"./tool/run", "x"}, true},
      {"echo $x", nullptr, {"/bin/sh", "-c", "echo $x"}, false},
      {"FOO=1 prog", nullptr, {"/bin/sh", "-c", "FOO=1 prog"}, false},
      {"cd sub", nullptr, {"/bin/sh", "-c", "cd sub"}, false},
      {"exit 1", nullptr, {"/bin/sh", "-c", "exit 1"}, false},
      {"if", nullptr, {"/bin/sh", "-c", "if"}, false},
      {"ls *.c", nullptr, {"/bin/sh", "-c", "ls *.c"}, false},
      {"echo 'a'", nullptr, {"/bin/sh", "-c", "echo 'a'"}, false},
      {"cc a\\ b", nullptr, {"/bin/sh", "-c", "cc a\\ b"}, false},
      {"[ -f x ]", nullptr, {"/bin/sh", "-c", "[ -f x ]"}, false},
      {"~/bin/x", nullptr, {"/bin/sh", "-c", "~/bin/x"}, false},
      {"a > b", nullptr, {"/bin/sh", "-c", "a > b"}, false},
      {"cc x", ":", {"/bin/sh", "-c", "cc x"}, false},
  };
  for (const auto& c : cases) {
    bool native = !c.native;
    words got = split_command_line(c.text, nullptr, nullptr, c.ifs, &native);
    EXPECT_EQ(got, c.expected) << "command: " << c.text;
    EXPECT_EQ(native, c.native) << "command: " << c.text;
  }
  // A newline ends the command when an end position is asked for.
  const char* text = "cc a\necho b";
  const char* end = nullptr;
  bool native = false;
  EXPECT_EQ(split_command_line(text, &end, nullptr, nullptr, &native), (words{"cc", "a"}));
  EXPECT_TRUE(native);
  EXPECT_EQ(end, text + 4);
  // Not asked for, every command goes to the shell as before.
  EXPECT_EQ(split_command_line("cc x", nullptr, nullptr, nullptr), (words{"/bin/sh", "-c", "cc x"}));
}
