/*
 * Feeds command lines and MAKEFLAGS-like variables to the switch decoder and checks what comes
 * out: the global `switches`, the global `operand_list` and the text published again for other
 * makes. Command-line and environment decoding write into the same `switches` and add to what is
 * there, so a test that decodes an independent case calls `reset_switches` first. `state` and
 * `joined` turn the results into one string, so a comparison also catches a switch that was set by
 * accident. Errors on a command line end the process and are therefore checked in a child process.
 */
#include "driver/switches.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "language/variables.h"
#include "tests/support/test_support.h"

namespace {

// A null list gives "(none)" and an existing one without text gives "", so a test can tell a
// switch that was never given from one given an empty word. `from` skips leading entries, such as
// the "make" that heads `operand_list`; at or past the end the result is "".
std::string joined(const string_list* list, unsigned from = 0) {
  std::string out;
  if (!list) return "(none)";
  for (unsigned i = from; i < list->count(); ++i)
    out += (i > from ? " " : "") + std::string(list->items[i]);
  return out;
}

// The decoder's results are globals that outlive a fixture object, so they are reset before each
// test and again after it, for tests that do not use this fixture.
class Switches : public ::testing::Test {
 protected:
  void SetUp() override { reset_switches(); }
  void TearDown() override { reset_switches(); }
  // Decodes a command line (it must not be bad or ask for help).
  void parse(arg_vector& args) {
    parse_switches(int(args.text.size()), args.pointers.data(), false);
  }
  // Decodes `value` as MAKEFLAGS would be; each call uses its own variable so
  // no definition of an earlier test stands in the way.
  void parse_env(const char* value) {
    // The counter is stepped first, so the first variable of a test is TEST_MAKEFLAGS_1, the next
    // TEST_MAKEFLAGS_2, and two calls in one test never share a variable.
    std::string name = "TEST_MAKEFLAGS_" + std::to_string(++env_count);
    set_variable(name, value, origin_environment, true);
    parse_env_switches(name.c_str());
  }
  int env_count = 0;
};

// The switches a decoding set, named by their long options, with their
// values; "" when none differs from its start.
std::string state() {
  const switch_values& v = switches;
  // The names come out in the fixed order of the calls below, not in that of the command line:
  // `--qui --jobs` gives "jobs=0 silent". Expected strings have to follow this order.
  std::string out;
  auto on = [&out](int value, const char* name) {
    if (value) out.append(out.empty() ? "" : " ").append(name);
  };
  auto list = [&out](const string_list* l, const char* name) {
    if (l) out.append(out.empty() ? "" : " ").append(name).append("=").append(joined(l));
  };
  list(v.directory, "directory");
  on(v.debug, "debug");
  on(v.environment_overrides, "environment-overrides");
  list(v.file, "file");
  on(v.help, "help");
  on(v.ignore_errors, "ignore-errors");
  list(v.include_dir, "include-dir");
  // Jobs start at 1, so only other values are shown; 0 is what `-j` without a number leaves and
  // must appear as "jobs=0".
  if (v.jobs != 1) out.append(out.empty() ? "" : " ").append("jobs=" + std::to_string(v.jobs));
  on(v.keep_going, "keep-going");
  // -1.0 stands for no load limit. `std::to_string` prints six decimals, so a limit of 2.5 reads
  // "load-average=2.500000".
  if (v.load_average != -1.0)
    out.append(out.empty() ? "" : " ").append("load-average=" + std::to_string(v.load_average));
  on(v.just_print, "just-print");
  list(v.old_file, "old-file");
  on(v.print_data_base, "print-data-base");
  on(v.question, "question");
  on(v.no_builtin_rules, "no-builtin-rules");
  on(v.silent, "silent");
  on(v.touch, "touch");
  on(v.version, "version");
  on(v.print_directory, "print-directory");
  on(v.no_print_directory, "no-print-directory");
  list(v.what_if, "what-if");
  on(v.warn_undefined_variables, "warn-undefined-variables");
  // This one has three states: -1 when neither switch was given, 0 for an explicit
  // `--no-group-output` and nonzero for `--group-output`. Testing it with `on` would lose the
  // explicit no and report -1 as set.
  if (v.group_output != -1)
    out.append(out.empty() ? "" : " ").append(v.group_output ? "group-output" : "no-group-output");
  list(v.jobserver_style, "jobserver-style");
  return out;
}

// Every switch, long and short, in each form its argument may take, and
// what it sets; the operand after it tells where its argument ended.
TEST_F(Switches, EverySwitchInEachArgumentForm) {
  struct {
    // The arrays behind these lists live as long as `cases`, which is initialised in place.
    // Copying an `initializer_list` does not copy its elements, so one must not be kept beyond the
    // table.
    std::initializer_list<const char*> args;
    const char* set;
  } cases[] = {
      // An argument that is required: after '=', in the next word, attached
      // to the letter or in the word after it.
      {{"--directory=d", "goal"}, "directory=d"},
      {{"--directory", "d", "goal"}, "directory=d"},
      {{"-Cd", "goal"}, "directory=d"},
      {{"-C", "d", "goal"}, "directory=d"},
      {{"--file=m", "goal"}, "file=m"},
      {{"--file", "m", "goal"}, "file=m"},
      {{"--makefile=m", "goal"}, "file=m"},
      {{"-fm", "-f", "n", "goal"}, "file=m n"},
      {{"--include-dir=i", "goal"}, "include-dir=i"},
      {{"--include-dir", "i", "goal"}, "include-dir=i"},
      {{"-Ii", "-I", "j", "goal"}, "include-dir=i j"},
      {{"--old-file=o", "goal"}, "old-file=o"},
      {{"--old-file", "o", "goal"}, "old-file=o"},
      {{"--assume-old=o", "goal"}, "old-file=o"},
      {{"-oo", "-o", "p", "goal"}, "old-file=o p"},
      {{"--what-if=w", "goal"}, "what-if=w"},
      {{"--what-if", "w", "goal"}, "what-if=w"},
      {{"--new-file=w", "--assume-new", "x", "goal"}, "what-if=w x"},
      {{"-Ww", "-W", "x", "goal"}, "what-if=w x"},
      // An optional argument: after '=', attached, or a number in the next
      // word; without one the switch takes its implied value.
      {{"--jobs=4", "goal"}, "jobs=4"},
      {{"--jobs", "goal"}, "jobs=0"},
      {{"--jobs", "4", "goal"}, "jobs=4"},
      {{"-j4", "goal"}, "jobs=4"},
      {{"-j", "4", "goal"}, "jobs=4"},
      {{"-j", "goal"}, "jobs=0"},
      {{"--load-average=2.5", "goal"}, "load-average=2.500000"},
      {{"--load-average", "2.5", "goal"}, "load-average=2.500000"},
      {{"--max-load=2.5", "goal"}, "load-average=2.500000"},
      {{"-l2.5", "goal"}, "load-average=2.500000"},
      {{"-l", "2.5", "goal"}, "load-average=2.500000"},
      {{"-l", "goal"}, ""},
      // No argument.
      {{"--debug", "-d", "goal"}, "debug"},
      {{"--environment-overrides", "-e", "goal"}, "environment-overrides"},
      {{"--ignore-errors", "-i", "goal"}, "ignore-errors"},
      {{"--keep-going", "goal"}, "keep-going"},
      {{"-k", "goal"}, "keep-going"},
      {{"-k", "--no-keep-going", "goal"}, ""},
      {{"-k", "--stop", "goal"}, ""},
      {{"-k", "-S", "goal"}, ""},
      {{"--just-print", "goal"}, "just-print"},
      {{"--dry-run", "--recon", "-n", "goal"}, "just-print"},
      {{"--print-data-base", "-p", "goal"}, "print-data-base"},
      {{"--question", "-q", "goal"}, "question"},
      {{"--no-builtin-rules", "-r", "goal"}, "no-builtin-rules"},
      {{"--silent", "goal"}, "silent"},
      {{"--quiet", "-s", "goal"}, "silent"},
      {{"--touch", "-t", "goal"}, "touch"},
      {{"--version", "-v", "goal"}, "version"},
      {{"--print-directory", "-w", "goal"}, "print-directory"},
      {{"--no-print-directory", "goal"}, "no-print-directory"},
      {{"--warn-undefined-variables", "goal"}, "warn-undefined-variables"},
      {{"--group-output", "goal"}, "group-output"},
      {{"--no-group-output", "goal"}, "no-group-output"},
      {{"--jobserver-style=pipe", "goal"}, "jobserver-style=pipe"},
      {{"--jobserver-style", "fifo", "goal"}, "jobserver-style=fifo"},
      {{"-b", "-m", "goal"}, ""},
      // Any unambiguous prefix of a long name.
      {{"--dir=d", "--warn", "--no-p", "goal"}, "directory=d no-print-directory warn-undefined-variables"},
      {{"--qui", "--jobs", "goal"}, "jobs=0 silent"},
      {{"--jobserver-s=pipe", "goal"}, "jobserver-style=pipe"},
  };
  for (auto& c : cases) {
    // Decoding adds to earlier results, so without this a case would also show the switches of the
    // cases before it.
    reset_switches();
    arg_vector args(c.args);
    parse(args);
    std::string line;
    for (const char* a : c.args) line.append(line.empty() ? "" : " ").append(a);
    EXPECT_EQ(state(), c.set) << line;
    // Entry 0 is "make", hence the start at 1. For `-j 4 goal`, a decoder that left the number
    // unread would give "4 goal" here, and one that took too much would give "".
    EXPECT_EQ(joined(&operand_list, 1), "goal") << line;
  }
}

// --help, and a switch that takes no argument given one, or one that needs
// an argument given none: the usage text, status 0 for --help, 2 otherwise.
TEST(SwitchesDeathTest, HelpAndArgumentsInTheWrongPlace) {
  struct {
    std::initializer_list<const char*> args;
    int status;
    // A regular expression searched for in the child's stderr, which is why the brackets are
    // escaped; the usage text is thus expected there even for `--help`, with status 0.
    const char* message;
  } cases[] = {
      {{"--help"}, 0, "^Usage: make \\[options\\]"},
      {{"-h"}, 0, "^Usage: make \\[options\\]"},
      {{"--keep-going=yes"}, 2, "`--keep-going' doesn't allow an argument"},
      {{"--file"}, 2, "`--file' requires an argument"},
      {{"-f"}, 2, "requires an argument -- f"},
      {{"--no"}, 2, "`--no' is ambiguous"},
  };
  for (auto& c : cases) {
    std::string line;
    for (const char* a : c.args) line.append(line.empty() ? "" : " ").append(a);
    // The block runs in a child process, so neither the exit nor the changed switches reach the
    // test program. That is why the reset stands inside the block and no fixture is needed.
    EXPECT_EXIT(
        {
          reset_switches();
          arg_vector args(c.args);
          parse_switches(int(args.text.size()), args.pointers.data(), false);
        },
        testing::ExitedWithCode(c.status), c.message)
        << line;
  }
}

// Explanations start after 30 characters. `--warn-undefined-variables` with its indent takes 28
// and still fits, with two blanks between; the `-C` entry takes 37, so it stands alone and its
// explanation goes on the next line, indented by 30. The first check compares everything before
// the `-d` entry exactly; the others begin with a newline to tie the entry to the start of a line.
TEST_F(Switches, UsageLinesAreJustifiedOrStandAlone) {
  std::string usage = usage_text();
  EXPECT_EQ(usage.substr(0, usage.find("  -d")),
            "Usage: make [options] [target] ...\n"
            "Options:\n"
            "  -b, -m                      Ignored for compatibility.\n"
            "  -C DIRECTORY, --directory=DIRECTORY\n"
            "                              Change to DIRECTORY before doing anything.\n");
  EXPECT_NE(usage.find("\n  -j [N], --jobs[=N]          Allow N"), std::string::npos);
  EXPECT_NE(usage.find("\n  --warn-undefined-variables  Warn"), std::string::npos);
}

TEST_F(Switches, CommandLineValuesAndOperands) {
  // Switches and operands are mixed on purpose: `a` and `X=1` must be kept in order while the
  // switches around them are decoded. In `-kj 4` the `j` ends its cluster and takes the next word,
  // because that is a number.
  arg_vector args{
      "a", "-kj", "4", "-", "-bm", "--max-load=2.5", "X=1", "-I", "d", "--include-dir=e"};
  parse(args);
  EXPECT_EQ(switches.keep_going, 1);
  EXPECT_EQ(switches.jobs, 4);  // a separate number is taken by -j itself
  EXPECT_EQ(switches.load_average, 2.5);
  EXPECT_EQ(joined(switches.include_dir), "d e");
  EXPECT_EQ(joined(&operand_list), "make a X=1");  // the lone "-" is dropped
}

TEST_F(Switches, JobsAndLoadForms) {
  struct {
    std::initializer_list<const char*> args;
    int jobs;
    double load;
    // The job count itself is not handed on: `-j 3` is published as "-j 1", while `-j` without a
    // number stays "-j". A value equal to its start, as with `-j1`, is left out altogether.
    const char* published;
  } cases[] = {
      {{"-j"}, 0, -1.0, "-j"},
      {{"-j", "3"}, 3, -1.0, "-j 1"},
      {{"-j1"}, 1, -1.0, ""},
      {{"--jobs=7", "-k"}, 7, -1.0, "-kj 1"},
      {{"-l", ".5", "-j"}, 0, 0.5, "-l 0.5 -j"},
      {{"--max-load=2.5"}, 1, 2.5, "-l 2.5"},
      {{"-l"}, 1, -1.0, ""},
  };
  for (auto& c : cases) {
    reset_switches();
    arg_vector args(c.args);
    parse(args);
    EXPECT_EQ(switches.jobs, c.jobs) << c.published;
    EXPECT_EQ(switches.load_average, c.load) << c.published;
    EXPECT_EQ(makeflags_text(true, false), c.published);
  }
}

// The published text follows the final values, not the words given: once `keep_going` is back at
// 0, neither switch is mentioned.
TEST_F(Switches, NoKeepGoingUndoesKeepGoing) {
  arg_vector args{"-k", "--no-keep-going"};
  parse(args);
  EXPECT_EQ(switches.keep_going, 0);
  EXPECT_EQ(makeflags_text(true, false), "");
}

TEST_F(Switches, PublishedTexts) {
  // `-f m` and `-C d` are decoded here but must appear in none of the published texts.
  arg_vector lists{"-k", "-s", "-I", "a", "-I", "b", "-n", "-f", "m", "-C", "d"};
  parse(lists);
  // The first `-I` can close the cluster of letters because its argument is the next word; the
  // second needs a dash of its own. With the first argument false, the `-I` entries are left out.
  EXPECT_EQ(makeflags_text(true, false), "-snkI a -I b");
  EXPECT_EQ(makeflags_text(true, true), "-skI a -I b");  // --just-print stays home
  EXPECT_EQ(makeflags_text(false, false), "-snk");

  publish_makeflags(true, true);
  variable_record* mf = find_variable("MAKEFLAGS");
  ASSERT_NE(mf, nullptr);
  // MAKEFLAGS drops the dash in front of a leading cluster, while MFLAGS keeps it.
  EXPECT_EQ(mf->value, "skI a -I b");
  EXPECT_EQ(mf->origin, origin_makefile);
  EXPECT_FALSE(mf->is_recursive);
  EXPECT_EQ(find_variable("MFLAGS")->value, "-skI a -I b");

  reset_switches();
  arg_vector long_only{"--no-print-directory", "-k", "--warn-undefined-variables"};
  parse(long_only);
  publish_makeflags(false, false);
  // A text that begins with a long option keeps its dashes in MAKEFLAGS too, so here both
  // variables hold the same text.
  EXPECT_EQ(find_variable("MAKEFLAGS")->value,
            "--warn-undefined-variables --no-print-directory -k");
  EXPECT_EQ(find_variable("MAKEFLAGS")->export_mode, export_always);
  EXPECT_EQ(find_variable("MFLAGS")->value, "--warn-undefined-variables --no-print-directory -k");
}

TEST_F(Switches, EnvironmentMakeflagsIsRewrittenUnderEnvironmentOverrides) {
  // Other tests publish a MAKEFLAGS of their own, so this one starts from an empty variable table
  // to have its environment definition be the one that counts.
  reset_variables();
  set_variable("MAKEFLAGS", "I a", origin_environment, true)->export_mode = export_always;
  parse_env_switches("MAKEFLAGS");
  arg_vector args{"-e", "-k"};
  parse(args);
  publish_makeflags(false, false);
  // Read again after the makefiles: the text without lists adds nothing.
  parse_env_switches("MAKEFLAGS");
  publish_makeflags(true, false);
  variable_record* mf = find_variable("MAKEFLAGS");
  // A single "a" shows that the second reading did not add the directory again. The dash that the
  // first word "I" lacked in the environment is absent here as well.
  EXPECT_EQ(mf->value, "kI a -e");
  EXPECT_EQ(mf->origin, origin_environment_override);
  EXPECT_FALSE(mf->is_recursive);
  EXPECT_EQ(mf->export_mode, export_always);
  // A command-line MAKEFLAGS still stands.
  set_variable("MAKEFLAGS", "s", origin_command_line, false);
  publish_makeflags(true, false);
  // The switches would still give "kI a -e", but publishing leaves a definition of command-line
  // origin alone.
  EXPECT_EQ(find_variable("MAKEFLAGS")->value, "s");
  // That command-line MAKEFLAGS would keep later tests from publishing theirs.
  reset_variables();
}

TEST_F(Switches, MakeflagsDecoding) {
  // Leading blanks are skipped before the first word gets its dash, so this is decoded as `-ks`.
  parse_env("  ks");
  EXPECT_EQ(switches.keep_going, 1);
  EXPECT_EQ(switches.silent, 1);

  reset_switches();
  parse_env("k s");  // only the first word gets its '-'; s is an operand there
  EXPECT_EQ(switches.keep_going, 1);
  EXPECT_EQ(switches.silent, 0);
  EXPECT_EQ(operand_list.count(), 0u);

  reset_switches();
  // `-C`, `-f` and `-W` are accepted from the environment but set nothing. `-I` takes the empty
  // word, so its list exists and joins to "" rather than "(none)", and `x` is left over as an
  // operand.
  parse_env("-C dir -f m -k -I  x -W y");  // two blanks make an empty word
  EXPECT_EQ(switches.directory, nullptr);
  EXPECT_EQ(switches.file, nullptr);
  EXPECT_EQ(switches.what_if, nullptr);
  EXPECT_EQ(switches.keep_going, 1);
  EXPECT_EQ(joined(switches.include_dir), "");

  reset_switches();
  // The word after `j` is no number, so `j` goes without one and gives 0, leaving `-I` to be
  // decoded as a switch.
  parse_env("--no-print-directory -kj -I x -l 2.5");
  EXPECT_EQ(switches.no_print_directory, 1);
  EXPECT_EQ(switches.jobs, 0);
  EXPECT_EQ(switches.load_average, 2.5);
  EXPECT_EQ(joined(switches.include_dir), "x");
}

TEST_F(Switches, MakeflagsDropsBadSwitchesButNotTheIntegerMessage) {
  testing::internal::CaptureStderr();
  // The unknown `x` does not stop `k` in the same word from counting. The exact comparison of
  // stderr shows that `x`, `--bogus` and `-h` are passed over silently; only `-j0` is reported,
  // and jobs stays at 1.
  parse_env("xk --bogus -h -j0");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "make: the `-j' option requires a positive integral argument\n");
  EXPECT_EQ(switches.keep_going, 1);
  EXPECT_EQ(switches.help, 0);
  EXPECT_EQ(switches.jobs, 1);
}

TEST_F(Switches, DecodingOnlyAdds) {
  parse_env("s -I a");
  arg_vector args{"-k", "-I", "b", "-j", "2"};
  parse(args);
  // This `j` has no number and so replaces the 2 with 0, whereas `-I c` is appended after the
  // earlier directories. `silent` and `keep_going`, which it does not name, stay set.
  parse_env("j -I c");
  EXPECT_EQ(switches.silent, 1);
  EXPECT_EQ(switches.keep_going, 1);
  EXPECT_EQ(switches.jobs, 0);  // a single value: the last decoding wins
  EXPECT_EQ(joined(switches.include_dir), "a b c");
}

}  // namespace
