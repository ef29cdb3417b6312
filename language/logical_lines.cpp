#include "language/logical_lines.h"

#include <cstring>

#include "driver/messages.h"
#include "driver/text_utils.h"
#include "language/quoting.h"

line_buffer::line_buffer(std::size_t initial)
    : data(new char[initial < 2 ? 2 : initial]), size(initial < 2 ? 2 : initial) {
  data[0] = '\0';
}

void line_buffer::grow() {
  std::unique_ptr<char[]> bigger(new char[size * 2]);
  std::memcpy(bigger.get(), data.get(), length + 1 <= size ? length + 1 : size);
  data = std::move(bigger);
  size *= 2;
}

namespace {

constexpr int dos_end_of_file = 0x1A;

// The next byte of the makefile after the DOS text translation, or EOF.
int next_byte(makefile_source& source) {
  if (source.ended) return EOF;
  int c = getc_unlocked(source.file);
  if (c == '\r') {
    int after = getc_unlocked(source.file);
    if (after == '\n') return '\n';
    if (after != EOF) ungetc(after, source.file);
    return '\r';
  }
  if (c == dos_end_of_file) {
    source.ended = true;
    return EOF;
  }
  return c;
}

// Drops the rest of a physical line after a NUL byte; false when the file
// ended before its line end.
bool skip_to_line_end(makefile_source& source) {
  for (int c = next_byte(source); c != EOF; c = next_byte(source))
    if (c == '\n') return true;
  return false;
}

void append_byte(line_buffer& buffer, char c) {
  if (buffer.length + 1 >= buffer.size) buffer.grow();
  buffer.data[buffer.length++] = c;
}

// Whether the line end at the buffer's end follows an odd number of
// backslashes of the physical line that starts at `start`.
bool continues(const line_buffer& buffer, std::size_t start) {
  std::size_t n = 0;
  for (std::size_t i = buffer.length; i > start && buffer.data[i - 1] == '\\'; --i) ++n;
  return n % 2 == 1;
}

}  // namespace

unsigned long read_logical_line(line_buffer& buffer, makefile_source& source,
                                const char* makefile_name, unsigned long line_number) {
  buffer.length = 0;
  buffer.data[0] = '\0';
  unsigned long count = 0;
  std::size_t physical_start = 0;
  bool line_started = false;  // bytes of the current physical line were read
  for (;;) {
    int c = next_byte(source);
    if (c == '\0') {
      report_at_line(makefile_name, line_number,
                     "warning: NUL character seen; rest of line ignored");
      line_started = true;
      c = skip_to_line_end(source) ? '\n' : EOF;
    }
    if (c == EOF) {
      if (std::ferror(source.file)) report_fatal_system_error(makefile_name);
      if (line_started) ++count;  // a last line without line end still counts
      break;
    }
    line_started = true;
    if (c != '\n') {
      append_byte(buffer, char(c));
      continue;
    }
    ++count;
    line_started = false;
    if (!continues(buffer, physical_start)) break;
    append_byte(buffer, '\n');
    physical_start = buffer.length;
  }
  buffer.data[buffer.length] = '\0';
  return count;
}

std::size_t join_continuations(char* text) {
  char* first_end = std::strchr(text, '\n');
  if (!first_end) return std::strlen(text);
  std::size_t n = std::strlen(text);
  // Everything before the backslashes of the first line end stays in place.
  std::size_t in = std::size_t(first_end - text);
  while (in > 0 && text[in - 1] == '\\') --in;
  std::size_t out = in;
  while (in < n) {
    char c = text[in];
    if (c != '\\' && c != '\n') {
      text[out++] = text[in++];
      continue;
    }
    std::size_t run_end = in;
    while (run_end < n && text[run_end] == '\\') ++run_end;
    std::size_t run = run_end - in;
    if (run_end >= n || text[run_end] != '\n') {
      std::memmove(text + out, text + in, run);
      out += run;
      in = run_end;
      continue;
    }
    for (std::size_t k = 0; k < run / 2; ++k) text[out++] = '\\';
    in = run_end + 1;
    if (run % 2 == 0) {
      text[out++] = '\n';
      continue;
    }
    while (out > 0 && is_blank(text[out - 1])) --out;
    while (in < n && is_blank(text[in])) ++in;
    text[out++] = ' ';
  }
  text[out] = '\0';
  return out;
}

std::size_t strip_comment(char* text) {
  char* hash = find_unquoted(text, '#', false);
  if (hash) *hash = '\0';
  return std::strlen(text);
}

char* find_rule_semicolon(char* text) {
  if (find_unquoted(text, '#', false)) return nullptr;
  return find_unquoted(text, ';', false);
}
