// The switch values every part of TAV Make reads. A switch is named by its
// long option (`switches.just_print` is --just-print). The driver decodes
// the command line and MAKEFLAGS into them (driver/switches.h); everything
// else only reads them.
#pragma once

#include <vector>

// A list-valued switch (--directory, --file, ...). The strings are the
// argument strings themselves, or copies the driver made and keeps alive;
// `items` holds no terminating null entry. A switch's list is created on its
// first use and lives until the end of the run.
struct string_list {
  std::vector<const char*> items;
  unsigned count() const { return unsigned(items.size()); }
  void append(const char* item) { items.push_back(item); }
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
  // --group-output 1, --no-group-output 0; -1: grouped when more than one
  // job may run.
  int group_output = -1;
  double load_average = -1.0;
  string_list* directory = nullptr;
  string_list* file = nullptr;
  string_list* include_dir = nullptr;
  string_list* old_file = nullptr;
  string_list* what_if = nullptr;
  string_list* jobserver_style = nullptr;  // the last one counts
};
extern switch_values switches;
