#include "reader/logical_lines.h"

#include <cerrno>
#include <cstring>

#include "base/fatal_signal.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/platform/host.h"
#include "base/text_utils.h"
#include "base/quoting.h"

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

constexpr char dos_end_of_file = 0x1A;

// One physical line after the DOS text translation, in the source's buffer.
struct physical_line {
  const char* text = nullptr;
  std::size_t length = 0;  // the bytes kept, line end not counted
  bool has_line_end = false;
  bool had_nul = false;  // the rest of the line after a NUL was dropped
};

// Bytes read between two looks at a recorded interrupt, so that reading an
// endless input (a device, a pipe that never ends a line) still stops.
constexpr unsigned long bytes_between_signal_checks = 1ul << 16;

void keep_byte(makefile_source& source, std::size_t length, char c) {
  if (length == source.chunk_size) {
    std::size_t bigger = source.chunk_size < 128 ? 128 : source.chunk_size * 2;
    char* p = static_cast<char*>(std::realloc(source.chunk.release(), bigger));
    if (!p) memory_exhausted();
    source.chunk.reset(p);
    source.chunk_size = bigger;
  }
  source.chunk.get()[length] = c;
}

// Reads the next physical line; false at the end of the file with nothing
// read. A 0x1A byte ends the file where it stands (the line then has no line
// end); one '\r' before the line end is dropped. From a NUL byte on, the
// line's bytes are read and dropped at once (with the warning when the NUL
// is seen), so a file of NULs without line ends costs no memory.
bool next_physical_line(makefile_source& source, physical_line& out, const char* makefile_name,
                        unsigned long line_number) {
  out = physical_line();
  if (source.ended) return false;
  std::FILE* file = source.file;
  std::size_t length = 0;
  bool consumed = false;
  unsigned long count = 0;
  for (;;) {
    int c = platform::read_byte(file);
    if (c == EOF) {
      if (std::ferror(file) && errno == EINTR) {
        check_fatal_signal();
        std::clearerr(file);
        continue;
      }
      break;
    }
    if (++count % bytes_between_signal_checks == 0) check_fatal_signal();
    if (c == dos_end_of_file) {
      source.ended = true;
      break;
    }
    consumed = true;
    if (c == '\n') {
      out.has_line_end = true;
      break;
    }
    if (out.had_nul) continue;
    if (c == '\0') {
      out.had_nul = true;
      report_at_line(makefile_name, line_number,
                     "warning: NUL character seen; rest of line ignored");
      continue;
    }
    keep_byte(source, length++, char(c));
  }
  if (!consumed) return false;
  const char* text = length > 0 ? source.chunk.get() : "";
  if (out.has_line_end && !out.had_nul && length > 0 && text[length - 1] == '\r') --length;
  out.text = text;
  out.length = length;
  return true;
}

void append_text(line_buffer& buffer, const char* text, std::size_t n) {
  while (buffer.length + n + 1 > buffer.size) buffer.grow();
  std::memcpy(buffer.data.get() + buffer.length, text, n);
  buffer.length += n;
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
  physical_line line;
  while (next_physical_line(source, line, makefile_name, line_number)) {
    ++count;
    std::size_t start = buffer.length;
    append_text(buffer, line.text, line.length);
    // A line cut off by the end of the file ends the logical line too.
    if (!line.has_line_end || !continues(buffer, start)) break;
    append_text(buffer, "\n", 1);
  }
  if (std::ferror(source.file)) report_fatal_system_error(makefile_name);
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
