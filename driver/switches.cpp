/*
 * Turns command-line words and MAKEFLAGS text into the fields of `switches`, and turns those
 * fields back into MAKEFLAGS text for sub-makes. One table drives it all: the scanner's option
 * tables, the usage text, the decoding and the writing back are derived from its rows, so a new
 * switch is mostly a new row. Both sources of words go through `parse_switches`, which scans them
 * and applies each option to the row's target; words from MAKEFLAGS cannot supply operands or end
 * the run. The scanner state, `switches` and `operand_list` are global, so two parses must not
 * overlap. List switches store pointers to the argument text, which must outlive them.
 */
#include "driver/switches.h"
#include "base/run_identity.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "driver/driver.h"
#include "base/messages.h"
#include "driver/printout.h"
#include "language/expand.h"
#include "language/variables.h"

// Item 0 is the program name; the operands of the command line follow in order.
string_list operand_list;

namespace {

// Table rows hold the address of a default, so that null can mean "none"; these constants exist to
// have addresses.
const int int_zero = 0;
const int int_one = 1;
const int int_minus_one = -1;
const double real_minus_one = -1.0;

// Shorthand for the three flag columns of the table. E and M appear together in each row that has
// either; R marks just -n, -q and -t, which are left out of the text made while makefiles are
// remade.
constexpr bool E = true, M = true, R = true, no = false;

// The first pointer after the flags is the value implied by a missing argument, the second the
// baseline that is not worth writing to MAKEFLAGS. For -j they are 0 and 1: a bare -j means no
// limit, and one job is left unsaid. An on/off pair such as -k and -S shares one target, so the
// later one on the command line wins. A help text starting with '-' makes the row a synonym of the
// letter after it, as -m is of -b.
const switch_entry switch_entries[] = {
    {'b', switch_ignored, nullptr, no, no, no, nullptr, nullptr, nullptr, nullptr,
     "Ignored for compatibility"},
    {'C', switch_string_list, &switches.directory, no, no, no, nullptr, nullptr, "directory",
     "DIRECTORY", "Change to DIRECTORY before doing anything"},
    {'d', switch_on, &switches.debug, E, M, no, nullptr, nullptr, "debug", nullptr,
     "Print lots of debugging information"},
    {'e', switch_on, &switches.environment_overrides, E, M, no, nullptr, nullptr,
     "environment-overrides", nullptr, "Environment variables override makefiles"},
    {'f', switch_string_list, &switches.file, no, no, no, nullptr, nullptr, "file", "FILE",
     "Read FILE as a makefile"},
    {'h', switch_on, &switches.help, no, no, no, nullptr, nullptr, "help", nullptr,
     "Print this message and exit"},
    {long_only_group_output, switch_on, &switches.group_output, E, M, no, nullptr, &int_minus_one,
     "group-output", nullptr, "Write each job's output whole when it ends, even with -j1"},
    {'i', switch_on, &switches.ignore_errors, E, M, no, nullptr, nullptr, "ignore-errors", nullptr,
     "Ignore errors from commands"},
    {'I', switch_string_list, &switches.include_dir, E, M, no, nullptr, nullptr, "include-dir",
     "DIRECTORY", "Search DIRECTORY for included makefiles"},
    {'j', switch_positive_int, &switches.jobs, E, M, no, &int_zero, &int_one, "jobs", "N",
     "Allow N jobs at once; infinite jobs with no arg"},
    {long_only_jobserver_style, switch_string_list, &switches.jobserver_style, no, no, no,
     nullptr, nullptr, "jobserver-style", "STYLE",
     "Share the job limit with sub-makes through a fifo or a pipe"},
    {'k', switch_on, &switches.keep_going, E, M, no, nullptr, &int_zero, "keep-going", nullptr,
     "Keep going when some targets can't be made"},
    {'l', switch_real, &switches.load_average, E, M, no, &real_minus_one, &real_minus_one,
     "load-average", "N", "Don't start multiple jobs unless load is below N"},
    {'m', switch_ignored, nullptr, no, no, no, nullptr, nullptr, nullptr, nullptr, "-b"},
    {'n', switch_on, &switches.just_print, E, M, R, nullptr, nullptr, "just-print", nullptr,
     "Don't actually run any commands; just print them"},
    {'o', switch_string_list, &switches.old_file, no, no, no, nullptr, nullptr, "old-file", "FILE",
     "Consider FILE to be very old and don't remake it"},
    {'p', switch_on, &switches.print_data_base, E, M, no, nullptr, nullptr, "print-data-base",
     nullptr, "Print make's internal database"},
    {'q', switch_on, &switches.question, E, M, R, nullptr, nullptr, "question", nullptr,
     "Run no commands; exit status says if up to date"},
    {'r', switch_on, &switches.no_builtin_rules, E, M, no, nullptr, nullptr, "no-builtin-rules",
     nullptr, "Disable the built-in implicit rules"},
    {'s', switch_on, &switches.silent, E, M, no, nullptr, nullptr, "silent", nullptr,
     "Don't echo commands"},
    {'S', switch_off, &switches.keep_going, E, M, no, nullptr, &int_zero, "no-keep-going", nullptr,
     "Turns off -k"},
    {'t', switch_on, &switches.touch, E, M, R, nullptr, nullptr, "touch", nullptr,
     "Touch targets instead of remaking them"},
    {'v', switch_on, &switches.version, E, M, no, nullptr, nullptr, "version", nullptr,
     "Print the version number of make and exit"},
    {'w', switch_on, &switches.print_directory, E, M, no, nullptr, nullptr, "print-directory",
     nullptr, "Print the current directory"},
    {long_only_no_group_output, switch_off, &switches.group_output, E, M, no, nullptr,
     &int_minus_one, "no-group-output", nullptr, "Let the output of parallel jobs interleave"},
    {long_only_no_print_directory, switch_on, &switches.no_print_directory, E, M, no, nullptr,
     nullptr, "no-print-directory", nullptr, "Turn off -w, even if it was turned on implicitly"},
    {'W', switch_string_list, &switches.what_if, no, no, no, nullptr, nullptr, "what-if", "FILE",
     "Consider FILE to be infinitely new"},
    {long_only_warn_undefined, switch_on, &switches.warn_undefined_variables, E, M, no, nullptr,
     nullptr, "warn-undefined-variables", nullptr,
     "Warn when an undefined variable is referenced"},
};

// Each alias returns the letter of an existing row, and its argument mode must agree with that
// row: `max-load` is optional because -l has an implied value.
const long_option_alias alias_entries[] = {
    {"quiet", arg_none, 's'},          {"stop", arg_none, 'S'},
    {"new-file", arg_required, 'W'},   {"assume-new", arg_required, 'W'},
    {"assume-old", arg_required, 'o'}, {"max-load", arg_optional, 'l'},
    {"dry-run", arg_none, 'n'},        {"recon", arg_none, 'n'},
    {"makefile", arg_required, 'f'},
};

// Copies of MAKEFLAGS values: list switches keep pointers into them.
std::deque<std::string> makeflags_copies;

// Tells switches with a usable short form from long-only ones. The parameter is a single byte, so
// a long-only code must not turn into a letter or digit when narrowed to it.
bool is_letter_or_digit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool takes_argument(const switch_entry& e) {
  return e.kind == switch_string_list || e.kind == switch_positive_int || e.kind == switch_real;
}

// An implied value is what makes an argument optional; without one the scanner must insist on it.
argument_mode_value argument_mode_of(const switch_entry& e) {
  if (!takes_argument(e)) return arg_none;
  return e.implied_value ? arg_optional : arg_required;
}

// These three casts trust the row: its kind must match the real type behind `target`. Ignored
// switches have a null target and must not come here.
int& integer_of(const switch_entry& e) { return *static_cast<int*>(e.target); }
double& real_of(const switch_entry& e) { return *static_cast<double*>(e.target); }
string_list*& list_of(const switch_entry& e) { return *static_cast<string_list**>(e.target); }

// The first match wins, so letters and long-only codes must be unique in the table.
const switch_entry* entry_for(int value) {
  for (const switch_entry& e : switch_table)
    if (e.letter == value) return &e;
  return nullptr;
}

// Leading decimal digits; -1 when they name a number too large for an int,
// which no switch may take silently cut down.
int leading_integer(const char* text) {
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Testing after each digit stops long digit strings before the `long long` can overflow;
    // 2147483647 passes and 2147483648 gives -1.
    if (value > 0x7fffffff) return -1;
  }
  // Text after the digits is ignored, so "12x" gives 12, and text with no leading digit gives 0.
  return int(value);
}

// An int or real switch without an attached argument takes the next argument
// when it looks like a number.
const char* numeric_argument(const switch_entry& e, int argc, char** argv) {
  // An attached argument is taken as it is, number or not, and the caller judges it: "-jx" reaches
  // `leading_integer`, gives 0 and is refused.
  if (option_scan.option_argument) return option_scan.option_argument;
  int next = option_scan.next_arg_index;
  if (next >= argc || !argv[next]) return nullptr;
  char first = argv[next][0];
  // Only the first character is looked at. In "-j 4 all" the 4 is taken, while in "-j all" the
  // goal stays an operand and the implied value applies. A sign does not count, so "-l -1" leaves
  // "-1" to be scanned as options.
  bool numeric = (first >= '0' && first <= '9') || (e.kind == switch_real && first == '.');
  if (!numeric) return nullptr;
  // Steps the scanner over the word just used; otherwise it would come back as an operand, that
  // is, as a goal.
  ++option_scan.next_arg_index;
  return argv[next];
}

// Applies one decoded switch; false for a bad value.
bool apply_switch(const switch_entry& e, int argc, char** argv, bool store) {
  // With `store` false an argument is still consumed and checked, so the scan stays in step with
  // the words although nothing is changed.
  switch (e.kind) {
    case switch_on:
    case switch_off:
      if (store) integer_of(e) = e.kind == switch_on ? 1 : 0;
      return true;
    case switch_string_list: {
      if (!store) return true;
      const char* arg = option_scan.option_argument;
      if (!arg) arg = static_cast<const char*>(e.implied_value);
      // The list is created on first use, so a null list means the switch was not given;
      // `reset_switches` deletes it.
      if (!list_of(e)) list_of(e) = new string_list;
      list_of(e)->append(arg);
      return true;
    }
    case switch_positive_int: {
      const char* arg = numeric_argument(e, argc, argv);
      if (!arg) {
        if (store) integer_of(e) = *static_cast<const int*>(e.implied_value);
        return true;
      }
      int value = leading_integer(arg);
      // Catches zero, text without digits and the -1 for a number too large, so an explicit "-j0"
      // is an error although a bare -j stores 0.
      if (value < 1) {
        report_error("the `-%c' option requires a positive integral argument", e.letter);
        return false;
      }
      if (store) integer_of(e) = value;
      return true;
    }
    case switch_real: {
      const char* arg = numeric_argument(e, argc, argv);
      double value = *static_cast<const double*>(e.implied_value);
      if (arg) {
        // `strtod` sets `errno` on a range error but does not clear it on success, so an old
        // ERANGE would otherwise be taken for this number's.
        errno = 0;
        value = std::strtod(arg, nullptr);
        // Too large for a double, or no number at all (inf, nan): a limit
        // nothing could reach or compare with.
        if ((errno == ERANGE && value != 0) || !std::isfinite(value)) {
          report_error("the `-%c' option requires a finite real argument", e.letter);
          return false;
        }
      }
      if (store) real_of(e) = value;
      return true;
    }
    case switch_ignored:
      return true;
  }
  return true;
}

// The option column of a usage line.
std::string option_column(size_t index) {
  const switch_entry& e = switch_table[index];
  std::string long_arg, short_arg;
  switch (argument_mode_of(e)) {
    case arg_none:
      break;
    case arg_required:
      long_arg = format_text("=%s", e.argument_word);
      short_arg = format_text(" %s", e.argument_word);
      break;
    case arg_optional:
      long_arg = format_text("[=%s]", e.argument_word);
      short_arg = format_text(" [%s]", e.argument_word);
      break;
  }
  bool has_letter = is_letter_or_digit(e.letter);
  std::string column;
  if (has_letter) column = format_text("  -%c%s", e.letter, short_arg.c_str());
  if (e.long_option) {
    column += format_text("%s--%s%s", has_letter ? ", " : "  ", e.long_option, long_arg.c_str());
    // Aliases share the switch's argument form, giving for -l "  -l [N], --load-average[=N],
    // --max-load[=N]".
    for (const long_option_alias& a : long_option_aliases)
      if (a.letter == e.letter) column += format_text(", --%s%s", a.name, long_arg.c_str());
  }
  // Adds the synonym rows to the column of the switch they stand for, as in "  -b, -m". Only later
  // rows are searched, so a synonym must come after its switch in the table.
  for (size_t j = index + 1; j < switch_table.size(); ++j) {
    const switch_entry& other = switch_table[j];
    if (other.help_text[0] != '-' || (unsigned char)other.help_text[1] != e.letter) continue;
    column += format_text(", -%c%s", other.letter, short_arg.c_str());
    if (other.long_option) column += format_text(", --%s%s", other.long_option, long_arg.c_str());
  }
  return column;
}

// One MAKEFLAGS item: `argument` null for a switch without one.
void append_item(std::string& text, const switch_entry& e, const char* argument) {
  // The text is kept so that it ends in an open group, started by '-', to which the next letter
  // can be added directly. With -k written and "4" as the argument of j, "-k" becomes "-kj 4 -".
  if (text.empty()) text.push_back('-');
  bool has_letter = is_letter_or_digit(e.letter);
  if (has_letter) text += char(e.letter);
  else text.append("-").append(e.long_option);
  // An empty but non-null argument means the optional argument was left out. The group is then
  // closed too, giving "-j -", because in "-jk" the k would be read as the argument of j.
  if (argument && *argument) {
    text += has_letter ? ' ' : '=';
    text.append(argument).append(" -");
  } else if (argument || !has_letter) {
    text += " -";
  }
}

// Null means the row has no such value, and then nothing equals it.
bool equals_int(const void* p, int value) { return p && *static_cast<const int*>(p) == value; }
bool equals_real(const void* p, double value) {
  return p && *static_cast<const double*>(p) == value;
}

void append_switch_items(std::string& text, const switch_entry& e, bool all) {
  switch (e.kind) {
    case switch_on:
    case switch_off: {
      int value = integer_of(e);
      // Of an on/off pair, only the row matching the current value may write, and not at the
      // baseline. For `group_output`, 1 writes --group-output, 0 writes --no-group-output, and -1,
      // meaning neither was given, writes nothing.
      if ((e.kind == switch_on) != (value != 0) || equals_int(e.baseline_value, value)) return;
      append_item(text, e, nullptr);
      return;
    }
    case switch_positive_int: {
      int value = integer_of(e);
      // Without `all` only on/off switches are written; numbers and lists are skipped.
      if (!all || equals_int(e.baseline_value, value)) return;
      if (e.target == &switches.jobs) {
        // Sub-makes share the limit through the job server; without one
        // they run one job at a time, as this make shares nothing.
        std::string auth = driver::job_server_auth_word();
        if (auth.empty()) {
          // An unlimited -j is passed on as a bare j; any other limit becomes "1".
          append_item(text, e, equals_int(e.implied_value, value) ? "" : "1");
          return;
        }
        if (text.empty()) text.push_back('-');
        text += 'j';
        if (value > 0) text += std::to_string(value);
        text += " -";
        // The " -" before it already supplies the first dash of the word, so copying starts at its
        // second character.
        text.append(auth, 1).append(" -");
        return;
      }
      if (equals_int(e.implied_value, value)) append_item(text, e, "");
      else append_item(text, e, format_text("%u", unsigned(value)).c_str());
      return;
    }
    case switch_real: {
      double value = real_of(e);
      if (!all || equals_real(e.baseline_value, value)) return;
      if (equals_real(e.implied_value, value)) append_item(text, e, "");
      else append_item(text, e, format_text("%g", value).c_str());
      return;
    }
    case switch_string_list:
      if (!all || !list_of(e)) return;
      // One item for each element, in order: directories a and b give "-I a -I b".
      for (const char* item : list_of(e)->items) append_item(text, e, item);
      return;
    case switch_ignored:
      return;
  }
}

}  // namespace

const std::span<const switch_entry> switch_table(switch_entries);
const std::span<const long_option_alias> long_option_aliases(alias_entries);

// Built once and kept for the whole run, since the scanner is handed pointers into these tables on
// each call.
const switch_tables& build_switch_tables() {
  static const switch_tables tables = [] {
    switch_tables t;
    for (const switch_entry& e : switch_table) {
      if (is_letter_or_digit(e.letter)) {
        t.short_option_string += char(e.letter);
        // One colon marks a required argument and two an optional one, so -f becomes "f:" and -j
        // "j::".
        if (takes_argument(e)) t.short_option_string += ':';
        if (e.implied_value) t.short_option_string += ':';
      }
      // A row without a long name gets "" and not null, because a null name ends the table and
      // would hide the rows after it.
      t.long_option_table.push_back(
          {e.long_option ? e.long_option : "", argument_mode_of(e), nullptr, e.letter});
    }
    for (const long_option_alias& a : long_option_aliases)
      t.long_option_table.push_back({a.name, a.argument_mode, nullptr, a.letter});
    t.long_option_table.push_back({nullptr, arg_none, nullptr, 0});
    return t;
  }();
  return tables;
}

std::string usage_text() {
  std::string out =
      format_text("Usage: %s [options] [target] ...\n", run_identity::program_label.c_str());
  out += "Options:\n";
  for (size_t i = 0; i < switch_table.size(); ++i) {
    const switch_entry& e = switch_table[i];
    if (e.help_text[0] == '-') continue;
    std::string column = option_column(i);
    // Columns longer than 28 go on a line of their own, with the help text on the next one, so at
    // least two spaces always separate column and help.
    if (column.size() > 28) {
      out += column + "\n";
      column.clear();
    }
    out += format_text("%-30s%s.\n", column.c_str(), e.help_text);
  }
  return out;
}

void parse_switches(int argc, char** argv, bool from_makeflags) {
  if (!from_makeflags) {
    operand_list.items.clear();
    operand_list.items.reserve(size_t(argc) + 1);
    operand_list.append(argc > 0 && argv[0] ? argv[0] : "");
  }
  const switch_tables& tables = build_switch_tables();
  // Must be off for MAKEFLAGS: diagnostics are led by argv[0], which `parse_env_switches` leaves
  // null.
  option_scan.report_option_errors = from_makeflags ? 0 : 1;
  // Zero makes the scanner start afresh and forget a group or operand block left by an earlier
  // scan.
  option_scan.next_arg_index = 0;

  bool bad = false;
  for (;;) {
    int c = scan_options(argc, argv, tables.short_option_string.c_str(),
                         tables.long_option_table.data(), nullptr);
    if (c == -1) break;
    if (c == '?') {
      bad = true;
      continue;
    }
    const switch_entry* e = entry_for(c);
    if (!e) continue;
    // A switch not accepted from the environment, such as -C or -f in MAKEFLAGS, is decoded but
    // not stored.
    if (!apply_switch(*e, argc, argv, !from_makeflags || e->accepted_from_env)) bad = true;
  }

  if (from_makeflags) return;  // operands and bad switches there are dropped
  // The scanner has moved the operands behind the options, so what remains is all operands; a lone
  // "-" is dropped.
  for (int i = option_scan.next_arg_index; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "-") != 0) operand_list.append(argv[i]);

  // Reached for the command line only. A bad switch ends the run with status 2 and --help with 0,
  // both after the usage text; --version alone returns to the caller.
  if (!bad && !switches.help) return;
  if (switches.version) show_version();
  // Pushes the banner out before the usage text, which goes to another stream and could otherwise
  // overtake it.
  std::fflush(stdout);
  std::fputs(usage_text().c_str(), stderr);
  std::fflush(stderr);
  driver::terminate_program(bad ? 2 : 0);
}

void parse_env_switches(const char* name) {
  // A value holding references is expanded first (it lives in the shared
  // expansion buffer, so it is copied below before anything else expands).
  const char* value = expand_text(std::string("$(") + name + ")");
  while (*value == ' ' || *value == '\t') ++value;
  if (!*value) return;

  // Elements of a deque stay put when more are added at the end, so pointers into older copies
  // remain valid. The dash is put back for values such as "kw", which would otherwise be an
  // operand and be dropped.
  std::string& copy = makeflags_copies.emplace_back(*value == '-' ? "" : "-");
  copy += value;
  std::vector<char*> words{nullptr};  // stands for the program name
  words.push_back(copy.data());
  // Splits the copy in place, each blank ending one word and starting the next. The copy must not
  // be changed from here on, as `words` points into it. Two blanks in a row give an empty word.
  for (char* p = copy.data(); *p; ++p) {
    if (*p != ' ' && *p != '\t') continue;
    *p = '\0';
    words.push_back(p + 1);
  }
  int count = int(words.size());
  // The closing null is not included in `count`, like the one that ends the argv of `main`.
  words.push_back(nullptr);
  parse_switches(count, words.data(), true);
}

std::string makeflags_text(bool all, bool remaking) {
  std::string text;
  // Walks the table backwards, so later rows are written first: with -k and -j4 but no job server
  // the text is "-kj 1 -".
  for (auto e = switch_table.rbegin(); e != switch_table.rend(); ++e) {
    if (!e->passed_in_makeflags) continue;
    if (remaking && e->omitted_when_remaking_makefiles) continue;
    append_switch_items(text, *e, all);
  }
  // Drops the group left open at the end; a lone "-" would be read back as an extra word.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, " -") == 0) text.resize(text.size() - 2);
  return text;
}

void publish_makeflags(bool all, bool remaking) {
  std::string text = makeflags_text(all, remaking);
  std::string_view without_dash = text;
  // MAKEFLAGS loses its first dash, so "-kj 1" is stored as "kj 1", and `parse_env_switches`
  // restores it. A text starting with a long option keeps both dashes: with one removed it would
  // be read back as a group of letters.
  if (!text.empty() && text.compare(0, 2, "--") != 0) without_dash.remove_prefix(1);
  // Under --environment-overrides a MAKEFLAGS from the environment would
  // outrank the makefile origin and keep its old text, so a sub-make's own
  // switches would never reach its children; it is rewritten in its place.
  variable_origin origin = origin_makefile;
  if (switches.environment_overrides)
    if (variable_record* old = find_variable_in_set(current_set_chain->set, "MAKEFLAGS"))
      if (old->origin == origin_environment || old->origin == origin_environment_override)
        origin = origin_environment_override;
  variable_record* v = set_variable("MAKEFLAGS", without_dash, origin, false);
  if (!all && v) v->export_mode = export_always;
  ++global_variables_generation;
  // MFLAGS holds the same switches with the leading dash kept.
  set_variable("MFLAGS", text, origin_environment, false);
}

// Lists are deleted before `switches` is overwritten, as their pointers would then be lost, and
// the MAKEFLAGS copies go last because list items may point into them. A new list switch must be
// added here as well.
void reset_switches() {
  for (string_list* list : {switches.directory, switches.file, switches.include_dir,
                            switches.old_file, switches.what_if, switches.jobserver_style})
    delete list;
  switches = switch_values();
  operand_list.items.clear();
  makeflags_copies.clear();
  reset_option_scanner();
}
