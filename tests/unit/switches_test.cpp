#include "driver/switches.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "language/variables.h"
#include "tests/support/test_support.h"

namespace {

std::string joined(const string_list* list, unsigned from = 0) {
  std::string out;
  if (!list) return "(none)";
  for (unsigned i = from; i < list->count(); ++i)
    out += (i > from ? " " : "") + std::string(list->items[i]);
  return out;
}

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
    std::string name = "TEST_MAKEFLAGS_" + std::to_string(++env_count);
    set_variable(name, value, origin_environment, true);
    parse_env_switches(name.c_str());
  }
  int env_count = 0;
};

TEST_F(Switches, TablesForTheScanner) {
  const switch_tables& t = build_switch_tables();
  EXPECT_EQ(t.short_option_string, "bC:def:hiI:j::kl::mno:pqrsStvwW:");
  std::string names;
  for (const long_option_desc& d : t.long_option_table)
    if (d.name)
      names += std::string(d.name) +
               (d.argument_mode ? "=" + std::to_string(d.argument_mode) : "") + " ";
  EXPECT_EQ(names,
            " directory=1 debug environment-overrides file=1 help group-output ignore-errors "
            "include-dir=1 jobs=2 jobserver-style=1 keep-going load-average=2  just-print "
            "old-file=1 print-data-base question no-builtin-rules silent no-keep-going touch "
            "version print-directory no-group-output no-print-directory what-if=1 "
            "warn-undefined-variables quiet stop new-file=1 "
            "assume-new=1 assume-old=1 max-load=2 dry-run recon makefile=1 ");
  EXPECT_EQ(t.long_option_table.back().name, nullptr);
  EXPECT_EQ(t.long_option_table[25].value, 1);  // no-print-directory
}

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

TEST_F(Switches, NoKeepGoingUndoesKeepGoing) {
  arg_vector args{"-k", "--no-keep-going"};
  parse(args);
  EXPECT_EQ(switches.keep_going, 0);
  EXPECT_EQ(makeflags_text(true, false), "");
}

TEST_F(Switches, PublishedTexts) {
  arg_vector lists{"-k", "-s", "-I", "a", "-I", "b", "-n", "-f", "m", "-C", "d"};
  parse(lists);
  EXPECT_EQ(makeflags_text(true, false), "-snkI a -I b");
  EXPECT_EQ(makeflags_text(true, true), "-skI a -I b");  // --just-print stays home
  EXPECT_EQ(makeflags_text(false, false), "-snk");

  publish_makeflags(true, true);
  variable_record* mf = find_variable("MAKEFLAGS");
  ASSERT_NE(mf, nullptr);
  EXPECT_EQ(mf->value, "skI a -I b");
  EXPECT_EQ(mf->origin, origin_makefile);
  EXPECT_FALSE(mf->is_recursive);
  EXPECT_EQ(find_variable("MFLAGS")->value, "-skI a -I b");

  reset_switches();
  arg_vector long_only{"--no-print-directory", "-k", "--warn-undefined-variables"};
  parse(long_only);
  publish_makeflags(false, false);
  EXPECT_EQ(find_variable("MAKEFLAGS")->value,
            "--warn-undefined-variables --no-print-directory -k");
  EXPECT_EQ(find_variable("MAKEFLAGS")->export_mode, export_always);
  EXPECT_EQ(find_variable("MFLAGS")->value, "--warn-undefined-variables --no-print-directory -k");
}

TEST_F(Switches, EnvironmentMakeflagsIsRewrittenUnderEnvironmentOverrides) {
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
  EXPECT_EQ(mf->value, "kI a -e");
  EXPECT_EQ(mf->origin, origin_environment_override);
  EXPECT_FALSE(mf->is_recursive);
  EXPECT_EQ(mf->export_mode, export_always);
  // A command-line MAKEFLAGS still stands.
  set_variable("MAKEFLAGS", "s", origin_command_line, false);
  publish_makeflags(true, false);
  EXPECT_EQ(find_variable("MAKEFLAGS")->value, "s");
  reset_variables();
}

TEST_F(Switches, MakeflagsDecoding) {
  parse_env("  ks");
  EXPECT_EQ(switches.keep_going, 1);
  EXPECT_EQ(switches.silent, 1);

  reset_switches();
  parse_env("k s");  // only the first word gets its '-'; s is an operand there
  EXPECT_EQ(switches.keep_going, 1);
  EXPECT_EQ(switches.silent, 0);
  EXPECT_EQ(operand_list.count(), 0u);

  reset_switches();
  parse_env("-C dir -f m -k -I  x -W y");  // two blanks make an empty word
  EXPECT_EQ(switches.directory, nullptr);
  EXPECT_EQ(switches.file, nullptr);
  EXPECT_EQ(switches.what_if, nullptr);
  EXPECT_EQ(switches.keep_going, 1);
  EXPECT_EQ(joined(switches.include_dir), "");

  reset_switches();
  parse_env("--no-print-directory -kj -I x -l 2.5");
  EXPECT_EQ(switches.no_print_directory, 1);
  EXPECT_EQ(switches.jobs, 0);
  EXPECT_EQ(switches.load_average, 2.5);
  EXPECT_EQ(joined(switches.include_dir), "x");
}

TEST_F(Switches, MakeflagsDropsBadSwitchesButNotTheIntegerMessage) {
  testing::internal::CaptureStderr();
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
  parse_env("j -I c");
  EXPECT_EQ(switches.silent, 1);
  EXPECT_EQ(switches.keep_going, 1);
  EXPECT_EQ(switches.jobs, 0);  // a single value: the last decoding wins
  EXPECT_EQ(joined(switches.include_dir), "a b c");
}

}  // namespace
