// Variable expansion: turns a text holding $(name), ${name}, $c, substitution
// references $(name:from=to), `$$` and function calls into plain text.
//
// All expansion writes into one shared growable buffer, `expansion_buffer`.
// `expand_text` gives that buffer, valid until the next expansion; a caller
// that must keep a result uses `expand_to_new`. Output positions are offsets
// into the buffer (it may move as it grows). Plain text is copied in runs up
// to the next '$', and a recursive variable's value is expanded straight
// into the output, so the common case allocates nothing once the buffer has
// grown.
//
// Messages raised while expanding carry the makefile position when
// `reading_file_name` is set. Function calls are run by language/functions,
// which expands their arguments through this unit in turn.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct file_node;
struct variable_record;

// A position in `expansion_buffer`.
using output_pos = std::size_t;

// The shared output. `text.size()` is the allocated length (200 bytes at
// first); the content ends where the last expansion put its NUL.
struct expansion_buffer_state {
  std::string text;
};
extern expansion_buffer_state expansion_buffer;

// The makefile being read, or the one whose commands are being expanded;
// null otherwise. `reading_line_number` points at the line counter to quote
// (the reader's, or a command script's), null when there is none.
extern const char* reading_file_name;
extern const unsigned long* reading_line_number;
// The line `reading_line_number` points at, or 0.
unsigned long reading_line();

// The start of the buffer (allocating it at first use).
output_pos reset_output();
// Copies `text` to position `o`, growing the buffer (twice its length, or
// enough plus 100 bytes); gives the position after it. Adds no NUL.
output_pos append_output(output_pos o, std::string_view text);
// The text of [from, to) of the buffer.
std::string_view output_text(output_pos from, output_pos to);

// Expands `text` with the current chain; gives the NUL-terminated start of
// the shared buffer.
char* expand_text(std::string_view text);
// As expand_text, with the file's chain current and the position of its
// command script in messages; without a file it is expand_text.
char* expand_for_file(std::string_view text, file_node* file);
// As expand_for_file, into a new string; the shared buffer is unchanged.
std::string expand_to_new(std::string_view text, file_node* file = nullptr);
// Expands the text between two positions into a new string.
std::string expand_range(const char* start, const char* end);
// Appends the expansion of `text` at `o` in the current buffer; gives the
// position after it. `text` must not lie in the buffer.
output_pos expand_into(output_pos o, std::string_view text);

// As expand_to_new, with no "undefined variable" warnings while it expands:
// for the variables the program itself consults (SHELL, IFS, HOME).
std::string expand_quietly(std::string_view text, file_node* file = nullptr);

// Appends the value of the named variable (a recursive one expanded).
output_pos emit_variable(output_pos o, std::string_view name);
// The expansion of a recursive variable's value, under its recursion guard.
std::string expand_variable_value(variable_record* record);

// The position just after the reference whose '$' is at `at`: "$(" and "${"
// run to their closing character, nested brackets of that kind counted as
// expansion counts them (the end of the text when there is none); "$$" and
// "$c" are two characters.
std::size_t reference_end(std::string_view text, std::size_t at);

// The text with each '$' doubled: it expands to `text`.
std::string doubled_dollars(std::string_view text);

// "warning: undefined variable `NAME'" under --warn-undefined-variables.
void report_undefined(std::string_view name);

// A fatal report at the makefile position when one is set, else plain.
[[noreturn]] void report_fatal_at_reading(const char* fmt, ...)
    __attribute__((format(printf, 1, 2)));
