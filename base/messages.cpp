#include "base/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fatal_signal.h"
#include "base/platform/host.h"
#include "base/run_end.h"
#include "base/run_identity.h"

std::string format_text_v(const char* fmt, va_list ap) {
  // The first pass consumes its argument list, so it works on a copy and leaves ap for the second.
  va_list copy;
  va_copy(copy, ap);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // The returned length leaves out the NUL: 255 characters still fit in the buffer, while 256 need
  // the second pass.
  if (size_t(n) < sizeof small) return std::string(small, size_t(n));
  std::string out(size_t(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
  return out;
}

std::string format_text(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = format_text_v(fmt, ap);
  va_end(ap);
  return s;
}

std::string message_prefix() {
  if (run_identity::nesting_level == 0) return format_text("%s: ", run_identity::program_label.c_str());
  return format_text("%s[%u]: ", run_identity::program_label.c_str(), run_identity::nesting_level);
}

namespace {

void write_message(FILE* stream, const std::string& lead, const char* fmt, va_list ap,
                   const char* tail) {
  std::string text = lead;
  text += format_text_v(fmt, ap);
  text += tail;
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

void report_progress(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  write_message(stdout, message_prefix(), fmt, ap, "\n");
  va_end(ap);
  std::fflush(stdout);
}

void report_error(const char* fmt, ...) {
  // Pending progress output goes out first, so the order holds when both streams reach the same
  // terminal.
  std::fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  write_message(stderr, message_prefix(), fmt, ap, "\n");
  va_end(ap);
  std::fflush(stderr);
}

namespace {

void write_stop(const char* fmt, va_list ap) {
  std::fflush(stdout);
  write_message(stderr, message_prefix() + "*** ", fmt, ap, ".  Stop.\n");
}

}  // namespace

void report_fatal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  write_stop(fmt, ap);
  va_end(ap);
  end_run(2);
}

void report_stop(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  write_stop(fmt, ap);
  va_end(ap);
}

void print_debug_line(unsigned depth, const char* fmt, ...) {
  std::printf("%*s", int(depth), "");
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

void report_at_line(const char* file, unsigned long line, const char* fmt, ...) {
  std::fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  write_message(stderr, format_text("%s:%lu: ", file, line), fmt, ap, "\n");
  va_end(ap);
  std::fflush(stderr);
}

void report_fatal_at_line(const char* file, unsigned long line, const char* fmt, ...) {
  std::fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  write_message(stderr, format_text("%s:%lu: *** ", file, line), fmt, ap, ".  Stop.\n");
  va_end(ap);
  end_run(2);
}

const char* error_text(int error_number) {
  // The next unknown number overwrites this text, so a caller must use it before then. The
  // longest, for -2147483648, takes 26 bytes with its NUL.
  static char unknown[35];
  const char* text = platform::system_error_text(error_number);
  if (text && std::strncmp(text, "Unknown error", 13) != 0) return text;
  std::snprintf(unknown, sizeof unknown, "Unknown error %d", error_number);
  return unknown;
}

namespace {

// A call that our own interrupt or termination cut short is no error of its
// own: the run ends as an interrupted one instead.
void act_on_interrupted_call(int error_number) {
  // Comes back when no signal is recorded or its action is already running; the caller then
  // reports EINTR like another error.
  if (error_number == EINTR) check_fatal_signal();
}

}  // namespace

void report_system_error(const char* prefix, const char* name) {
  // Saved first, since the signal check and the output may change errno.
  int saved = errno;
  act_on_interrupted_call(saved);
  report_error("%s%s: %s", prefix, name, error_text(saved));
}

void report_fatal_system_error(const char* name) {
  int saved = errno;
  act_on_interrupted_call(saved);
  report_fatal("%s: %s", name, error_text(saved));
}

void internal_error(const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "%sinternal error: %s\n", message_prefix().c_str(), what);
  std::fflush(stderr);
  std::abort();
}
