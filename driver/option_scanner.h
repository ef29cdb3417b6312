// The long-option scanner: walks an argument vector and hands back one option
// per call, short options grouped behind one '-' ("-kj4") and long options
// behind "--" ("--file=x", "--file x", unambiguous prefixes such as "--dir").
//
// Unless strict ordering is asked for, operands may be mixed with options:
// the scanner moves them in place behind the options, so when it reports the
// end the operands occupy argv[next_arg_index .. argc).
//
// Caller's protocol (one scan at a time; the state is global):
//   1. set `option_scan.next_arg_index` to 0 (and `report_option_errors`);
//   2. call `scan_options` until it gives -1, reading `option_argument`
//      after each option;
//   3. the operands are then argv[next_arg_index .. argc).
#pragma once

// How a long option takes its argument.
enum argument_mode_value : unsigned short {
  arg_none = 0,
  arg_required = 1,
  arg_optional = 2,
};

// One long option. A table of them ends with an entry whose `name` is null.
struct long_option_desc {
  const char* name;  // without the dashes
  argument_mode_value argument_mode;
  int* flag_target;  // receives `value` instead of it being returned, or null
  int value;
};

enum scan_order_value : unsigned short {
  stop_at_operand = 0,    // '+' first in the option string, or POSIXLY_CORRECT
  permute_operands = 1,   // the default
  operands_in_order = 2,  // '-' first: each operand is returned as option 1
};

// The scanner's state between calls.
struct option_scanner_state {
  const char* option_argument = nullptr;  // of the option just returned
  int next_arg_index = 0;                 // 0 restarts the scan
  int report_option_errors = 1;           // 0: no diagnostic is printed
  int bad_option_char = '?';              // option of the last short-option error
  const char* pending_group = nullptr;    // rest of a short-option group
  int operands_start = 0;                 // block of operands skipped so far
  int operands_end = 0;                   // (exclusive)
  scan_order_value scan_order = permute_operands;
};
extern option_scanner_state option_scan;

// The next option: a short option's character, a long option's `value` (0
// when it went to its flag target), '?' for an unknown, ambiguous or misused
// option (':' for a missing argument when the option string begins with
// ':'), 1 for an operand under `operands_in_order`, -1 at the end. The index
// of a long option found is stored in `long_index` when given. Diagnostics go
// to standard error, led by argv[0].
int scan_options(int argc, char** argv, const char* option_string,
                 const long_option_desc* long_options, int* long_index);

// Puts the scanner back to its initial state (tests).
void reset_option_scanner();
