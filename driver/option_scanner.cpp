/*
 * Walks an argument vector one option per call, holding its place in one global state between
 * calls. `scan_options` picks the next word and passes it to `scan_long` when it begins with "--"
 * and a long table is given, otherwise to `scan_short`, which later calls re-enter through
 * `pending_group` until the group is used up. Under the permuting order, operands are rotated
 * behind the options inside the caller's own array. An index of 0 starts a new scan, so it must be
 * set before the first call of a fresh walk.
 */
#include "driver/option_scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/platform/host.h"

option_scanner_state option_scan;

void reset_option_scanner() { option_scan = option_scanner_state(); }

namespace {

option_scanner_state& st = option_scan;

bool is_operand(const char* arg) { return arg[0] != '-' || arg[1] == '\0'; }

const char* program_of(char** argv) { return argv[0] ? argv[0] : ""; }

// Moves the options taken since the skipped operands in front of them, each
// group keeping its order; the operand block then ends at `next_arg_index`.
void exchange_blocks(char** argv) {
  int start = st.operands_start, end = st.operands_end, next = st.next_arg_index;
  // With operands in slots 1 and 2 and options in 3 and 4, "a b -k -s" becomes "-k -s a b"; the
  // block then starts at 1 + (5 - 3) = 3 and ends at 5.
  std::rotate(argv + start, argv + end, argv + next);
  st.operands_start = start + (next - end);
  st.operands_end = next;
}

// Before skipping more operands: options taken after a skipped block go in
// front of it; with no block skipped, the block restarts here.
void settle_operand_block(char** argv) {
  if (st.operands_start != st.operands_end && st.operands_end != st.next_arg_index)
    exchange_blocks(argv);
  else if (st.operands_end != st.next_arg_index)
    st.operands_start = st.next_arg_index;
}

// Takes the string by reference so that the leading order character is skipped for the current
// call; later calls skip it in `scan_options`.
void start_scan(const char*& option_string) {
  st.next_arg_index = st.operands_start = st.operands_end = 1;
  st.pending_group = nullptr;
  if (option_string[0] == '-') {
    st.scan_order = operands_in_order;
    ++option_string;
  } else if (option_string[0] == '+') {
    st.scan_order = stop_at_operand;
    ++option_string;
  } else {
    st.scan_order = platform::get_env("POSIXLY_CORRECT") ? stop_at_operand : permute_operands;
  }
}

// Result for a missing argument.
int missing_argument(const char* option_string) { return option_string[0] == ':' ? ':' : '?'; }

int scan_long(int argc, char** argv, const char* option_string,
              const long_option_desc* long_options, int* long_index) {
  const char* arg = argv[st.next_arg_index];
  const char* typed = st.pending_group;
  const char* name_end = typed;
  while (*name_end && *name_end != '=') ++name_end;
  size_t typed_length = size_t(name_end - typed);
  st.pending_group = nullptr;

  const long_option_desc* found = nullptr;
  bool ambiguous = false;
  int index = 0, found_index = -1;
  for (const long_option_desc* p = long_options; p->name; ++p, ++index) {
    // A switch without a long name has "" in the table: an empty typed name
    // ("--=x") would otherwise match it exactly, or every name as a prefix.
    if (typed_length == 0 || std::strncmp(p->name, typed, typed_length) != 0) continue;
    // An exact name beats prefixes seen earlier, so ambiguity noted so far is dropped. Without
    // one, two prefix matches are ambiguous: "--assume" fits both assume-new and assume-old.
    if (std::strlen(p->name) == typed_length) {
      found = p;
      found_index = index;
      ambiguous = false;
      break;
    }
    if (!found) {
      found = p;
      found_index = index;
    } else {
      ambiguous = true;
    }
  }
  // The word is used up before errors are looked at, so a caller that goes on after '?' does not
  // meet it again.
  ++st.next_arg_index;

  if (ambiguous) {
    if (st.report_option_errors)
      std::fprintf(stderr, "%s: option `%s' is ambiguous\n", program_of(argv), arg);
    return '?';
  }
  if (!found) {
    if (st.report_option_errors)
      std::fprintf(stderr, "%s: unrecognized option `--%s'\n", program_of(argv), typed);
    return '?';
  }
  // An optional argument counts here only when attached with '='; a separate word is left in place
  // for the caller.
  if (*name_end == '=') {
    if (found->argument_mode == arg_none) {
      if (st.report_option_errors)
        std::fprintf(stderr, "%s: option `--%s' doesn't allow an argument\n", program_of(argv),
                     found->name);
      return '?';
    }
    st.option_argument = name_end + 1;
  } else if (found->argument_mode == arg_required) {
    if (st.next_arg_index >= argc) {
      if (st.report_option_errors)
        std::fprintf(stderr, "%s: option `%s' requires an argument\n", program_of(argv), arg);
      return missing_argument(option_string);
    }
    st.option_argument = argv[st.next_arg_index++];
  }
  if (long_index) *long_index = found_index;
  if (found->flag_target) {
    *found->flag_target = found->value;
    return 0;
  }
  return found->value;
}

int scan_short(int argc, char** argv, const char* option_string) {
  char c = *st.pending_group++;
  const char* spec = std::strchr(option_string, c);
  // The index moves on with the group's last character, so from here it already names the word
  // after this one.
  if (*st.pending_group == '\0') {
    st.pending_group = nullptr;
    ++st.next_arg_index;
  }
  // ':' stands in the option string as a marker and would be found there, so it has to be refused
  // explicitly.
  if (!spec || c == ':') {
    if (st.report_option_errors)
      std::fprintf(stderr, "%s: illegal option -- %c\n", program_of(argv), c);
    st.bad_option_char = (unsigned char)c;
    return '?';
  }
  // One colon after the letter means a required argument, two an optional one: "-kj4" yields k,
  // then j with "4".
  if (spec[1] != ':') return (unsigned char)c;

  if (st.pending_group) {  // the rest of the group is the argument
    st.option_argument = st.pending_group;
    st.pending_group = nullptr;
    ++st.next_arg_index;
  } else if (spec[2] != ':') {  // required: the next argument
    if (st.next_arg_index >= argc) {
      if (st.report_option_errors)
        std::fprintf(stderr, "%s: option requires an argument -- %c\n", program_of(argv), c);
      st.bad_option_char = (unsigned char)c;
      return missing_argument(option_string);
    }
    st.option_argument = argv[st.next_arg_index++];
  }
  return (unsigned char)c;
}

}  // namespace

int scan_options(int argc, char** argv, const char* option_string,
                 const long_option_desc* long_options, int* long_index) {
  st.option_argument = nullptr;
  if (st.next_arg_index == 0) start_scan(option_string);
  else if (option_string[0] == '-' || option_string[0] == '+') ++option_string;

  if (!st.pending_group) {
    if (st.scan_order == permute_operands) {
      settle_operand_block(argv);
      while (st.next_arg_index < argc && is_operand(argv[st.next_arg_index])) ++st.next_arg_index;
      st.operands_end = st.next_arg_index;
    }
    if (st.next_arg_index < argc && std::strcmp(argv[st.next_arg_index], "--") == 0) {
      ++st.next_arg_index;
      // Everything after "--" is an operand. For "a -- b" the exchange gives "-- a b" with the
      // block starting at 2, and its end is then stretched to `argc` so that it takes in b.
      if (st.operands_start == st.operands_end) st.operands_start = st.next_arg_index;
      else if (st.operands_end != st.next_arg_index) exchange_blocks(argv);
      st.operands_end = st.next_arg_index = argc;
    }
    if (st.next_arg_index >= argc) {
      if (st.operands_start != st.operands_end) st.next_arg_index = st.operands_start;
      return -1;
    }
    const char* arg = argv[st.next_arg_index];
    if (is_operand(arg)) {
      if (st.scan_order == stop_at_operand) return -1;
      st.option_argument = arg;
      ++st.next_arg_index;
      return 1;
    }
    st.pending_group = arg + 1;
    if (long_options && arg[1] == '-') {
      ++st.pending_group;
      return scan_long(argc, argv, option_string, long_options, long_index);
    }
  }
  return scan_short(argc, argv, option_string);
}
