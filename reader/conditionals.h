// Conditionals of the makefile language: ifdef, ifndef, ifeq, ifneq, else
// and endif, with the nesting state of the makefile being read.
//
// Each makefile being read has a `conditional_state`: the makefiles read
// from the top share one, and each included makefile gets a fresh one for
// the time it is read (conditionals never span files). Swap with
// `swap_conditional_state`.
#pragma once

#include <string_view>
#include <vector>

// The open conditionals of one makefile, one array element per level. The
// count of skipping levels answers "is any level skipping" on every line
// without a walk over the levels.
struct conditional_state {
  unsigned depth = 0;
  unsigned skipping_levels = 0;          // levels whose `ignoring` is set
  std::vector<unsigned char> ignoring;   // per level: its lines are skipped
  std::vector<unsigned char> else_seen;  // per level: its plain `else` was read
  // Per level: one of its branches was read (or an outer level skips), so
  // every later branch of its `else if...` chain is skipped.
  std::vector<unsigned char> taken;
};

// The state in use; gives the previous one. `fresh` must outlive its use.
conditional_state* swap_conditional_state(conditional_state* fresh);
// Makes the top-level state current and empty (tests).
void reset_conditionals();
// Number of conditionals open in the current state.
unsigned conditional_depth();

// Whether `line` begins with `word` followed by a blank or the end.
bool begins_with_keyword(const char* line, std::string_view word);
// Whether `line` begins with one of the six conditional keywords.
bool is_conditional_line(const char* line);

// Carries out a conditional line (after its leading blanks, comment
// removed): 1 if lines are now to be skipped, 0 if not, -1 for invalid
// syntax. `else` may be followed by ifdef, ifndef, ifeq or ifneq: the
// branches of such a chain share one level, closed by one `endif`, and only
// the first whose condition holds is read. A keyword without any argument is invalid syntax, unless an outer
// level is skipping lines (the argument is then not looked at).
int handle_conditional(const char* line, const char* makefile_name, unsigned long line_number);
