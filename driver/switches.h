// Command-line switches: the switch table that describes the values of
// base/switch_values.h, and the decoding of the command line and of MAKEFLAGS
// into them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/switch_values.h"
#include "driver/option_scanner.h"


// How a switch stores its value.
enum switch_kind : unsigned short {
  switch_on = 0,            // sets an int to 1
  switch_off = 1,           // sets an int to 0
  switch_string_list = 2,   // appends the argument to a string_list
  switch_positive_int = 3,  // an int of at least 1
  switch_real = 4,          // a double
  switch_ignored = 5,
};

// Letters of the switches that have only a long name.
inline constexpr unsigned char long_only_no_print_directory = 1;
inline constexpr unsigned char long_only_warn_undefined = 2;
inline constexpr unsigned char long_only_group_output = 3;
inline constexpr unsigned char long_only_no_group_output = 4;
inline constexpr unsigned char long_only_jobserver_style = 5;

// One switch: how it is written, where its value goes, whether it travels to
// sub-makes in MAKEFLAGS, and its line in the usage text. `target`,
// `implied_value` and `baseline_value` point to an int, a double or a
// string_list* as `kind` says.
struct switch_entry {
  unsigned char letter;  // short option, or a long_only_* code
  switch_kind kind;
  void* target;  // null for ignored switches
  bool accepted_from_env : 1;
  bool passed_in_makeflags : 1;
  bool omitted_when_remaking_makefiles : 1;
  const void* implied_value;   // stored when an optional argument is absent; null: required
  const void* baseline_value;  // the value not worth passing on, or null
  const char* long_option;     // or null
  const char* argument_word;   // or null
  const char* help_text;       // "-X": another form of the switch X (no line of its own)
};

// Every switch, in usage-text order.
extern const std::span<const switch_entry> switch_table;

// An extra long name for a switch of the table.
struct long_option_alias {
  const char* name;
  argument_mode_value argument_mode;
  unsigned char letter;
};
extern const std::span<const long_option_alias> long_option_aliases;

// The scanner's view of the table, built once.
struct switch_tables {
  std::string short_option_string;
  // One entry per switch in table order ("" for no long name), then the
  // aliases, then the terminating entry.
  std::vector<long_option_desc> long_option_table;
};
const switch_tables& build_switch_tables();

// The usage text printed for --help and for a bad switch.
std::string usage_text();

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
