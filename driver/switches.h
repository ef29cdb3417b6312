// Command-line switches: the values every part of TAV Make reads, the switch
// table they are described by, and the decoding of the command line and of
// MAKEFLAGS into them. Elsewhere a switch is named by its long option
// (`switches.just_print` is --just-print).
#pragma once

#include <string>
#include <vector>

// A list-valued switch (--directory, --file, ...). The strings are the
// argument strings themselves, or copies the driver made and keeps alive.
struct string_list {
  std::vector<const char*> items;
  unsigned count() const { return unsigned(items.size()); }
};

// The switch values. A switch once on stays on: later decoding only adds
// (lists grow, on-switches set 1; only --no-keep-going clears).
struct switch_values {
  int debug = 0;
  int environment_overrides = 0;
  int help = 0;
  int ignore_errors = 0;
  int keep_going = 0;  // shared by --keep-going and --no-keep-going
  int just_print = 0;
  int print_data_base = 0;
  int question = 0;
  int no_builtin_rules = 0;
  int silent = 0;
  int touch = 0;
  int version = 0;
  int print_directory = 0;
  int no_print_directory = 0;
  int warn_undefined_variables = 0;
  int jobs = 1;  // 0: no limit
  double load_average = -1.0;
  string_list* directory = nullptr;
  string_list* file = nullptr;
  string_list* include_dir = nullptr;
  string_list* old_file = nullptr;
  string_list* what_if = nullptr;
};
extern switch_values switches;

// The command line's operands: the first argument, then every argument left
// after the switches except a lone "-".
extern string_list operand_list;

// Decodes an argument vector (argv[0] first). For the command line it builds
// `operand_list`, reports scanner errors, and prints the usage text and ends
// the run for a bad switch or --help.
void parse_switches(int argc, char** argv, bool from_makeflags);

// Decodes the switches held in the named variable (expanded first).
void parse_env_switches(const char* name);

// The MAKEFLAGS text for the current switches (with its leading '-', or
// empty): `all` adds valued switches, `remaking` leaves out --just-print,
// --question and --touch.
std::string makeflags_text(bool all, bool remaking);

// Rewrites MAKEFLAGS and MFLAGS from the current switches.
void publish_makeflags(bool all, bool remaking);

// Resets every switch to its initial value (tests).
void reset_switches();
