// Command scripts: the command text of a rule, its lines and per-line flags,
// and the handling of interrupt and termination signals.
#pragma once

struct file_node;

// A rule's command text and where it was written. Shared by every file the
// rule applies to; lives until the end of the run.
struct command_script {
  const char* text = nullptr;           // owned
  const char* makefile_name = nullptr;  // none for built-in and found-by-search scripts
  unsigned long line_number = 0;
};

// Prints the script for the data-base printout: where it was written, then
// each non-empty line without its leading white space, after a tab.
void dump_script(const command_script* script);

// Installs the interrupt and termination handlers (they only record the
// signal); an "ignore" inherited from the parent is kept.
void install_fatal_signal_handlers();

// The signal recorded by the handlers, 0 when none arrived.
int pending_fatal_signal();

// Acts on a recorded interrupt or termination: waits for the children,
// deletes the intermediate files and the standard-input makefiles, writes
// "Abnormal program termination" and ends the run with status 3. Returns at
// once when no signal was recorded. The main flow calls it wherever it can
// stop: after a blocking call returned EINTR and between the run's phases.
void check_fatal_signal();
