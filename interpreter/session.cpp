// The state of a command.com run.
#include "interpreter/session.h"

#include <cstdio>

namespace {

interpreter_session the_session;

}  // namespace

interpreter_session& session() { return the_session; }

batch_context* current_batch() { return the_session.batches.empty() ? nullptr : the_session.batches.back(); }

void report_dos_error(const std::string& text) {
  std::fflush(stdout);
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
  if (the_session.ran_program) return the_session.last_program_code;
  return the_session.wrote_error ? 2 : 0;
}
