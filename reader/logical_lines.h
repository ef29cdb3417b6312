// Logical lines of a makefile: physical lines joined by a backslash before
// the line end, read into one growable buffer, and the in-place text
// operations every later stage applies to such a line (joining the
// continuations, removing a comment, finding the ';' of inline commands).
//
// Reading translates DOS text: one '\r' before each '\n' is dropped and a
// 0x1A byte ends the file, so DOS makefiles read unchanged.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

// The bytes of one logical line. After a read it holds the line with the
// backslash and line end of every continued physical line still in it, and
// no line end at its end. Owned by the makefile being read (or by one
// `define` block); it only grows, by doubling.
struct line_buffer {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;    // allocated bytes
  std::size_t length = 0;  // bytes of the line, the NUL after it not counted

  explicit line_buffer(std::size_t initial = 200);
  char* text() { return data.get(); }
  // Doubles the allocation, keeping the text.
  void grow();
};

// An open makefile with the state of its DOS text translation and the
// buffer its physical lines are read into (kept from line to line; it grows
// by doubling and holds no byte after a NUL).
struct makefile_source {
  struct free_deleter {
    void operator()(char* p) const { std::free(p); }
  };
  std::FILE* file = nullptr;
  bool ended = false;  // a 0x1A byte was read: nothing follows it
  std::unique_ptr<char, free_deleter> chunk{};
  std::size_t chunk_size = 0;
};

// Reads the next logical line into `buffer`; gives the number of physical
// lines it consumed, 0 at the end of the file with nothing read. A NUL byte
// gives the warning "NUL character seen; rest of line ignored" at
// `line_number` (like every message about the logical line): the rest of its
// physical line is dropped and the line end taken as seen there. A read
// error is fatal with the makefile name.
unsigned long read_logical_line(line_buffer& buffer, makefile_source& source,
                                const char* makefile_name, unsigned long line_number);

// Joins continued lines in place: a line end after an odd number of
// backslashes becomes one space (with the blanks around it dropped), and
// every run of backslashes before a line end is halved. Gives the new length.
std::size_t join_continuations(char* text);

// Ends the text at its first unquoted '#' (quoting backslashes removed on the
// way). Gives the new length.
std::size_t strip_comment(char* text);

// The unquoted ';' that starts the inline commands of a rule line, or null;
// none at all when the text holds an unquoted '#' anywhere. Backslashes that
// quote a '#' or ';' are removed from the text.
char* find_rule_semicolon(char* text);
