/*
 * Runs the command line scanner over small argument lists and compares results, final argument
 * order and messages with what is expected. scan_trace calls scan_options until it returns -1 and
 * flattens the outcome into one string, which most tests compare. Scanner state lives in the
 * global option_scan, so the fixture resets it around each test, and loops over several cases
 * reset it again themselves.
 */
#include "driver/option_scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver/switches.h"
#include "tests/support/test_support.h"

namespace {

// Scans with TAV Make's own tables: each result ("k", "j=4", "?"), then
// " | " and the operands left at the end.
std::string scan_trace(arg_vector& args, const char* option_string = nullptr) {
  const switch_tables& t = build_switch_tables();
  if (!option_string) option_string = t.short_option_string.c_str();
  // Zero starts a new scan. The other option_scan settings stay as the test left them, which lets
  // a test switch off reporting beforehand.
  option_scan.next_arg_index = 0;
  std::string out;
  for (int c; (c = scan_options(args.argc(), args.argv(), option_string, t.long_option_table.data(),
                                nullptr)) != -1;) {
    if (!out.empty()) out += ' ';
    // Results up to a blank are not printable options, so they appear as numbers, such as the 1
    // returned for an operand.
    out += c > ' ' ? std::string(1, char(c)) : std::to_string(c);
    // A null argument prints nothing and an empty one prints "=", which tells `j` from `f=`.
    if (option_scan.option_argument) out += std::string("=") + option_scan.option_argument;
  }
  out += " |";
  for (int i = option_scan.next_arg_index; i < args.argc(); ++i)
    out += std::string(" ") + args.pointers[i];
  return out;
}

class OptionScanner : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_option_scanner();
    unsetenv("POSIXLY_CORRECT");
  }
  void TearDown() override {
    unsetenv("POSIXLY_CORRECT");
    reset_option_scanner();
  }
};

TEST_F(OptionScanner, OperandsMoveBehindOptionsInPlace) {
  arg_vector args{"a", "-k", "b", "-s"};
  EXPECT_EQ(scan_trace(args), "k s | a b");
  EXPECT_EQ(args.order(), "-k -s a b");
  // Index 0 holds the program name, so after the two options the operands start at 3.
  EXPECT_EQ(option_scan.next_arg_index, 3);
}

TEST_F(OptionScanner, PosixlyCorrectStopsAtTheFirstOperand) {
  setenv("POSIXLY_CORRECT", "", 1);
  arg_vector args{"a", "-k"};
  EXPECT_EQ(scan_trace(args), " | a -k");
  EXPECT_EQ(args.order(), "a -k");
}

TEST_F(OptionScanner, DoubleDashEndsTheOptions) {
  // The "--" moves ahead of the operand a together with -k and is then skipped; the -s behind it
  // counts as an operand.
  arg_vector args{"a", "-k", "--", "-s", "b"};
  EXPECT_EQ(scan_trace(args), "k | a -s b");
  EXPECT_EQ(args.order(), "-k -- a -s b");
}

TEST_F(OptionScanner, ResultsForShortAndLongForms) {
  // A required argument takes the next word even if it looks like an option (--file -x), while an
  // optional one must be attached, so `--jobs --jobs=3` gives j, then j=3. Long names may be
  // shortened as long as they stay unambiguous: --qui works, --q does not. A lone "-" is an
  // operand.
  struct {
    std::initializer_list<const char*> args;
    const char* trace;
  } cases[] = {
      {{"-kj4"}, "k j=4 |"},
      {{"-kj", "4"}, "k j | 4"},  // an optional argument must be attached
      {{"-fx", "-I", "d", "-o"}, "f=x I=d ? |"},
      {{"--dir=x", "--direc", "y"}, "C=x C=y |"},
      {{"--qui", "--stop", "--jobs", "--jobs=3"}, "s S j j=3 |"},
      {{"--file", "-x", "--makefile=", "g"}, "f=-x f= | g"},
      {{"--max-load", "--load-average=2"}, "l l=2 |"},
      {{"--print", "--no", "--q", "--s"}, "? ? ? ? |"},
      {{"-x", "--bogus=1", "--=x", "--help=x", "--file"}, "? ? ? ? ? |"},
      {{"-", "-k"}, "k | -"},
  };
  for (auto& c : cases) {
    arg_vector args(c.args);
    reset_option_scanner();
    // Keeps the expected error messages out of the test output; the capture must be ended before
    // the next round starts another.
    testing::internal::CaptureStderr();
    EXPECT_EQ(scan_trace(args), c.trace) << args.order();
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(OptionScanner, LongIndexNamesTheAliasFound) {
  const switch_tables& t = build_switch_tables();
  // The result 's' does not say which long name matched; the index into the table does.
  arg_vector args{"--qui"};
  int index = -1;
  option_scan.next_arg_index = 0;
  EXPECT_EQ(scan_options(args.argc(), args.argv(), t.short_option_string.c_str(),
                         t.long_option_table.data(), &index),
            's');
  EXPECT_STREQ(t.long_option_table[size_t(index)].name, "quiet");
}

TEST_F(OptionScanner, DiagnosticsLeadWithTheFirstArgument) {
  // An unknown option is quoted as typed, but a recognized one by its full name: --he=x is
  // reported as `--help'. In -kx the k is accepted before x fails.
  struct {
    const char* arg;
    const char* message;
  } cases[] = {
      {"--print", "make: option `--print' is ambiguous\n"},
      {"--no", "make: option `--no' is ambiguous\n"},
      {"--q", "make: option `--q' is ambiguous\n"},
      {"--bogus=1", "make: unrecognized option `--bogus=1'\n"},
      {"--=x", "make: unrecognized option `--=x'\n"},
      {"--help=x", "make: option `--help' doesn't allow an argument\n"},
      {"--he=x", "make: option `--help' doesn't allow an argument\n"},
      {"--file", "make: option `--file' requires an argument\n"},
      {"-f", "make: option requires an argument -- f\n"},
      {"-kx", "make: illegal option -- x\n"},
      {"-:", "make: illegal option -- :\n"},
  };
  for (auto& c : cases) {
    arg_vector args{c.arg};
    reset_option_scanner();
    testing::internal::CaptureStderr();
    scan_trace(args);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.arg;
  }
  // Left by the last case, "-:", so this depends on the order of the table.
  EXPECT_EQ(option_scan.bad_option_char, ':');
}

TEST_F(OptionScanner, SilentWhenReportingIsOff) {
  arg_vector args{"-x", "--print", "-f"};
  option_scan.report_option_errors = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(scan_trace(args), "? ? ? |");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(option_scan.bad_option_char, 'f');
}

TEST_F(OptionScanner, LeadingCharactersOfTheOptionString) {
  // A leading '-' returns operands in place as result 1, so none remain at the end; '+' stops at
  // the first operand; ':' makes a missing argument return ':' instead of '?'.
  arg_vector in_order{"a", "-k", "b"};
  EXPECT_EQ(scan_trace(in_order, "-k"), "1=a k 1=b |");
  arg_vector stop{"-k", "a", "-k"};
  EXPECT_EQ(scan_trace(stop, "+k"), "k | a -k");
  arg_vector colon{"-f"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(scan_trace(colon, ":f:"), ": |");
  testing::internal::GetCapturedStderr();
}

}  // namespace
