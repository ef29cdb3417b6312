// The message forms every part of TAV Make reports through, and the text of
// system errors. Each form has one formatter here so the exact texts are
// pinned in one place:
//
//   report_progress        stdout  "make: msg\n"                 flushed
//   report_error           stderr  "make: msg\n"                 flushed
//   report_fatal           stderr  "make: *** msg.  Stop.\n"     ends the run, status 2
//   report_at_line         stderr  "file:line: msg\n"            flushed
//   report_fatal_at_line   stderr  "file:line: *** msg.  Stop.\n" ends the run, status 2
//
// The prefix carries the nesting level in brackets when it is not 0
// ("make[2]: "). File-and-line forms carry no program label.
#pragma once

#include <cstdarg>
#include <string>

#define TAV_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// "make: " or "make[2]: " for the current program label and nesting level.
std::string message_prefix();

void report_progress(const char* fmt, ...) TAV_PRINTF(1, 2);
void report_error(const char* fmt, ...) TAV_PRINTF(1, 2);
[[noreturn]] void report_fatal(const char* fmt, ...) TAV_PRINTF(1, 2);
void report_at_line(const char* file, unsigned long line, const char* fmt, ...) TAV_PRINTF(3, 4);
[[noreturn]] void report_fatal_at_line(const char* file, unsigned long line, const char* fmt, ...)
    TAV_PRINTF(3, 4);

// A --debug trace line: indented by `depth` spaces, flushed at once. Callers
// test whether tracing is on themselves, since some trace on hot paths.
void print_debug_line(unsigned depth, const char* fmt, ...) TAV_PRINTF(2, 3);

// The fatal form ("make: *** msg.  Stop.") without ending the run: for code
// that hands the stop back to its caller, which ends the run.
void report_stop(const char* fmt, ...) TAV_PRINTF(1, 2);

// Error text of an error number; "Unknown error %d" for numbers the host has
// no text for.
const char* error_text(int error_number);

// report_error "%s%s: %s" with prefix, name and the text of errno.
void report_system_error(const char* prefix, const char* name);
// report_fatal "%s: %s" with name and the text of errno.
[[noreturn]] void report_fatal_system_error(const char* name);

// An internal inconsistency: reported, then the program aborts.
[[noreturn]] void internal_error(const char* what);

// printf into a std::string.
std::string format_text(const char* fmt, ...) TAV_PRINTF(1, 2);
std::string format_text_v(const char* fmt, va_list ap);
