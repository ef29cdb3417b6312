// The directives of the makefile language, one short function per kind of
// line: conditionals, define/endef, override, export/unexport, include and
// -include, vpath, assignments. Each takes the line as the reader prepared
// it (continuations joined, comment removed, leading blanks other than tabs
// skipped) and tells whether the line was of its kind.
#pragma once

#include "reader/logical_lines.h"
#include "reader/record_rule.h"

// The reading of one makefile: its stream, line buffer, position and the
// rule whose command lines may follow. Lives while the makefile is read.
struct makefile_reading {
  const char* name = nullptr;  // the name of its file record
  unsigned flags = 0;          // read flags (reader.h)
  makefile_source source;
  line_buffer line;            // the logical line as read
  unsigned long line_number = 1;     // first physical line of the current line
  unsigned long lines_consumed = 0;  // physical lines of the current line
  pending_rule rule;
  bool ignoring = false;           // a conditional skips the lines
  bool in_ignored_define = false;  // inside a define block that is skipped

  bool may_set_default_goal() const;
  // Records the pending rule, if any.
  void finish_rule();
};

// ifdef, ifndef, ifeq, ifneq, else, endif (not inside a skipped define).
bool read_conditional_line(makefile_reading& m, const char* line);
// endef closing a skipped define block; any other endef is fatal.
bool read_endef_line(makefile_reading& m, const char* line);
// define NAME ... endef.
bool read_define_line(makefile_reading& m, const char* line);
// override ASSIGNMENT and override define.
bool read_override_line(makefile_reading& m, const char* line);
// export and unexport, with or without words or an assignment.
bool read_export_line(makefile_reading& m, const char* line);
// include, and -include or sinclude (missing files are no error): each
// name read as a makefile of its own.
bool read_include_line(makefile_reading& m, const char* line);
// vpath [PATTERN [DIRECTORIES]].
bool read_vpath_line(makefile_reading& m, const char* line);
// NAME = VALUE and the other assignment operators (parse_assignment).
bool read_assignment_line(makefile_reading& m, const char* line);

// Reads the lines of a define block up to its endef from the makefile and
// defines the variable (recursive) with the expanded name. Leaves the
// makefile's position at the endef line. Fatal at the end of the file.
void read_define_block(makefile_reading& m, const char* name_text, unsigned origin);
