// The state of a command.com run.
#include "interpreter/session.h"

#include <cerrno>
#include <cstdio>

#include "base/platform/host.h"

namespace {

interpreter_session the_session;

std::string out_buffer;
int out_error = 0;  // errno of the first failed write since the last check

}  // namespace

interpreter_session& session() { return the_session; }

batch_context* current_batch() { return the_session.batches.empty() ? nullptr : the_session.batches.back(); }

void write_out(std::string_view text) {
  if (out_error) return;
  out_buffer += text;
  // The size is tested after the append, so the buffer may pass 65536 by up to the length of one
  // text, and the flush then hands it over whole.
  if (out_buffer.size() >= 65536) flush_out();
}

void flush_out() {
  if (!out_error && !out_buffer.empty() && !platform::write_all(1, out_buffer)) out_error = errno;
  out_buffer.clear();
}

bool output_failed() { return out_error != 0; }

void check_output() {
  flush_out();
  int error = out_error;
  // Cleared even when nothing gets reported: while it is set, write_out discards its text, so the
  // next command would otherwise print nothing.
  out_error = 0;
  if (!error || error == EPIPE) return;
  report_dos_error(write_error_message(error));
}

std::string write_error_message(int error) {
  return platform::is_out_of_space(error) ? "Insufficient disk space"
                                          : "Write fault error writing device";
}

void report_dos_error(const std::string& text) {
  // Buffered output goes out first, so the message follows the text written before it when both
  // streams share a terminal.
  flush_out();
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  the_session.wrote_error = true;
}

void note_program_ended(int code) {
  the_session.ran_program = true;
  the_session.last_program_code = code;
}

int session_exit_status() {
  if (the_session.exit_requested) return the_session.exit_code;
  // A last program that ended with 0 gives 0 here even if an error message was written.
  if (the_session.ran_program) return the_session.last_program_code;
  return the_session.wrote_error ? 2 : 0;
}
