#include "exec/job_table.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/dir_cache.h"
#include "base/fatal_signal.h"
#include "base/messages.h"
#include "base/platform/host.h"
#include "base/signal_names.h"
#include "base/text_utils.h"
#include "exec/command_line.h"
#include "exec/target_files.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "language/variables.h"

// One file's commands on their way through the table.
struct job {
  job* next = nullptr;
  file_node* file = nullptr;
  char** environment = nullptr;    // owned; none until the first command starts
  std::vector<std::string> lines;  // expanded, one per script line
  unsigned next_line = 0;          // index of the next line to take
  const char* cursor = nullptr;    // rest of the current line, or none
  unsigned long process_id = 0;
  unsigned* goal_lines = nullptr;
  job_mode mode;
  long runner_id = 0;  // the running command, 0 when none
  // A command that ended without a process (its program was not found, or
  // cannot be run): how it ended, to be collected before any wait.
  bool has_unstarted_end = false;
  command_end unstarted_end;
  bool ignore_errors = false;    // the current command's failure is ignored
  bool holds_stdin = false;      // the current command owns standard input
  bool targets_deleted = false;  // its targets were deleted once already
  bool targets_pending = false;  // to be deleted once nothing of the run is left
  bool on_chain = false;         // counted among the running
  bool stops_run = false;
  // Where its commands write while output is grouped (the same descriptor
  // twice when both streams are one file); -1 when they write live.
  int out_fd = -1;
  int err_fd = -1;
};

namespace {

// Once an interrupt has been recorded, nothing new starts.
bool fatal_signal_seen() { return pending_fatal_signal() != 0; }

unsigned long record_address(const job* j) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(j));
}

void free_job(job* j) {
  if (j->environment) free_child_environment(j->environment);
  if (j->out_fd >= 0) platform::close_descriptor(j->out_fd);
  if (j->err_fd >= 0 && j->err_fd != j->out_fd) platform::close_descriptor(j->err_fd);
  delete j;
}

// A file for a job's output: without a name, or deleted at once, so nothing
// is left behind however the run ends; it lives while the job holds it open.
int open_output_file() {
  std::string directory = platform::temp_directory();
  if (int fd = platform::open_unnamed_temp_file(directory); fd >= 0) return fd;
  std::string path = directory + "/tavmake-outXXXXXX";
  int fd = platform::make_temp_file(path, true);
  if (fd < 0) return -1;
  platform::remove_file_at_once(path.c_str());
  return fd;
}

// Writes what the job's commands wrote into `fd` to `stream`, and empties
// the file for what comes next.
void copy_output(int fd, std::FILE* stream) {
  // Most commands write nothing: one look at the end spares the rest.
  if (fd < 0 || platform::seek_to_end(fd) == 0 || !platform::rewind_descriptor(fd)) return;
  char buffer[8192];
  for (;;) {
    long n = platform::read_some(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::fwrite(buffer, 1, std::size_t(n), stream);
  }
  std::fflush(stream);
  platform::rewind_and_truncate(fd);
}

void remove_job_targets(job* j) {
  if (j->targets_deleted) return;
  remove_targets_of(j->file);
  j->targets_deleted = true;
}

// Takes the next command of the job; false (the file finished successfully)
// when none is left.
bool next_command_line(job* j) {
  if (j->cursor && *j->cursor) return true;
  file_node* f = j->file;
  if (j->next_line == j->lines.size()) {
    j->cursor = nullptr;
    f->command_state = cs_finished;
    f->update_status = us_success;
    return false;
  }
  j->cursor = j->lines[j->next_line++].c_str();
  return true;
}

}  // namespace

job_table::job_table(command_runner& runner, const job_options& options,
                     unsigned long first_process_id)
    : runner_(runner), options_(options), next_process_id_(first_process_id) {
  if (options_.group_output) one_output_stream_ = platform::same_open_file(1, 2);
}

job_table::~job_table() {
  running_count_ = 0;
  settle_tokens();
  for (job* chain : {running_, waiting_})
    while (chain) {
      job* next = chain->next;
      free_job(chain);
      chain = next;
    }
  for (job* j : stopped_) free_job(j);
}

// A --debug line of the table's own, unindented.
#define TRACE(...)                                        \
  do {                                                    \
    if (options_.debug) print_debug_line(0, __VA_ARGS__); \
  } while (0)

bool job_table::open_output(job* j) {
  if (!options_.group_output) return false;
  if (j->out_fd >= 0) return true;
  j->out_fd = open_output_file();
  if (j->out_fd < 0) return false;  // this job writes live
  j->err_fd = one_output_stream_ ? j->out_fd : open_output_file();
  if (j->err_fd < 0) {
    platform::close_descriptor(j->out_fd);
    j->out_fd = -1;
    return false;
  }
  return true;
}

void job_table::write_echo(job* j, std::string_view line) {
  if (j->out_fd >= 0) {
    std::string text(line);
    text += '\n';
    platform::write_all(j->out_fd, text);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void job_table::flush_output(job* j) {
  if (j->out_fd < 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  copy_output(j->out_fd, stdout);
  if (j->err_fd != j->out_fd) copy_output(j->err_fd, stderr);
}

void job_table::spawn(job* j, const std::vector<std::string>& argv, bool sub_make,
                      command_form form) {
  file_node* f = j->file;
  std::fflush(stdout);
  std::fflush(stderr);
  j->holds_stdin = !stdin_taken_;
  if (j->holds_stdin) stdin_taken_ = true;
  j->targets_deleted = false;
  if (!j->environment) j->environment = make_child_environment(f);
  j->process_id = next_process_id_++;
  j->has_unstarted_end = false;
  command_spec spec;
  spec.argv = &argv;
  spec.environment = j->environment;
  spec.form = form;
  spec.streams.shares_stdin = j->holds_stdin;
  if (sub_make) {
    // A sub-make groups its own jobs; what this job wrote so far comes
    // first.
    flush_output(j);
    if (options_.tokens) spec.streams.inherited = options_.tokens->sub_make_descriptors();
  } else {
    spec.streams.output = j->out_fd;
    spec.streams.error_output = j->err_fd;
  }
  start_result r = runner_.start(spec);
  if (r.outcome != start_outcome::started) flush_output(j);
  command_end unstarted;
  switch (r.outcome) {
    case start_outcome::started:
      j->runner_id = r.id;
      f->command_state = cs_busy;
      return;
    case start_outcome::not_found:
      report_error("%s: Command not found", argv[0].c_str());
      // A POSIX shell's status for a program it cannot find.
      unstarted.exit_code = form == command_form::native ? 127 : 2;
      break;
    case start_outcome::not_loadable:  // the launch said why
      // DOS gave 1 for a program it could not load; a POSIX shell gives 126.
      unstarted.exit_code = form == command_form::native ? 126 : 1;
      break;
    case start_outcome::cannot_run:  // the launch said why
      unstarted.signal = 127;
      break;
    case start_outcome::no_process:
      errno = r.error;
      report_system_error("vfork", "");
      if (j->holds_stdin) stdin_taken_ = false;
      j->holds_stdin = false;
      f->update_status = us_not_started;
      f->command_state = cs_finished;
      return;
  }
  j->has_unstarted_end = true;
  j->unstarted_end = unstarted;
  f->command_state = cs_busy;
}

// Runs the command at the job's cursor; commands that need not run (empty,
// or skipped under -n and -t) are passed over until one runs or none is left.
void job_table::start_command_line(job* j) {
  file_node* f = j->file;
  for (;;) {
    unsigned char flags = f->commands->line_flags[j->next_line - 1];
    j->ignore_errors = (flags & line_ignore_errors) != 0;
    const char* p = j->cursor;
    for (;; ++p) {
      if (*p == '@')
        flags |= line_silent;
      else if (*p == '+')
        flags |= line_recursive;
      else if (*p == '-')
        j->ignore_errors = true;
      else if (*p != ' ' && *p != '\t')
        break;
    }
    bool recursive = (flags & line_recursive) != 0;
    if (j->mode.question && !recursive) {
      f->update_status = us_failed;
      f->command_state = cs_finished;
      return;
    }
    p = skip_blanks(p);
    const char* end = nullptr;
    bool native = false, shell_text = false;
    std::vector<std::string> argv = build_command_argv(p, &end, f, &native, &shell_text);
    std::string_view command = end ? std::string_view(p, size_t(end - p)) : std::string_view(p);
    j->cursor = end ? end + 1 : nullptr;
    if (j->mode.touch && !recursive) argv.clear();
    if (!argv.empty()) {
      bool runs = !j->mode.just_print || recursive;
      if (runs && !recursive) open_output(j);
      if (j->mode.just_print || (!(flags & line_silent) && !options_.silent))
        write_echo(j, command);
      if (j->goal_lines) ++*j->goal_lines;
      if (runs) {
        check_fatal_signal();
        spawn(j, argv, recursive,
              native       ? command_form::native
              : shell_text ? command_form::shell_text
                           : command_form::program);
        return;
      }
    }
    if (!next_command_line(j)) return;
  }
}

bool job_table::must_wait() {
  if (options_.jobs != 0 && running_count_ >= options_.jobs) return true;
  if (options_.load_average > 0 && running_count_ > 0) {
    double load = 0;
    if (runner_.one_minute_load(load) && load >= options_.load_average) return true;
  }
  return false;
}

// A token for one more job, when the pool asks for one: every running job
// beyond the first holds one.
bool job_table::take_token() {
  if (!options_.tokens || running_count_ < tokens_held_ + 1) return true;
  if (!options_.tokens->take()) return false;
  ++tokens_held_;
  return true;
}

// Gives back the tokens no running job needs any more.
void job_table::settle_tokens() {
  while (tokens_held_ > 0 && tokens_held_ >= running_count_) {
    options_.tokens->give_back();
    --tokens_held_;
  }
}

// Starts the job's first command, or parks it while the job limit holds (or
// no token is there); false when parked.
bool job_table::launch(job* j) {
  file_node* f = j->file;
  if (running_count_ > 0 && (must_wait() || !take_token())) {
    f->command_state = cs_busy;
    j->next = waiting_;
    waiting_ = j;
    return false;
  }
  start_command_line(j);
  switch (f->command_state) {
    case cs_busy:
      j->next = running_;
      running_ = j;
      j->on_chain = true;
      TRACE("Putting child 0x%08lx PID %05lu on the chain.\n", record_address(j), j->process_id);
      ++running_count_;
      break;
    case cs_finished:
      settle_tokens();  // it ended without a process
      break;
    default:
      internal_error(
          format_text("`%s' command_state == %d in new_job", f->name.c_str(), int(f->command_state))
              .c_str());
  }
  return true;
}

job* job_table::start(file_node* f, std::vector<std::string> lines, const job_mode& mode,
                      unsigned* goal_lines) {
  job* j = new job;
  j->file = f;
  j->goal_lines = goal_lines;
  j->mode = mode;
  j->lines = std::move(lines);
  if (!next_command_line(j)) {
    free_job(j);
    return nullptr;
  }
  launch(j);
  return f->command_state == cs_finished ? j : nullptr;
}

job* job_table::start_next_waiting(bool& parked) {
  job* j = waiting_;
  parked = false;
  if (!j) return nullptr;
  waiting_ = j->next;
  j->next = nullptr;
  if (!launch(j)) {
    parked = true;
    return nullptr;
  }
  return j->file->command_state == cs_finished ? j : nullptr;
}

job* job_table::take_unstarted() {
  for (job* j = running_; j; j = j->next)
    if (j->has_unstarted_end) {
      j->has_unstarted_end = false;
      return j;
    }
  return nullptr;
}

void job_table::unlink(job* j) {
  for (job** link = &running_; *link; link = &(*link)->next)
    if (*link == j) {
      *link = j->next;
      return;
    }
}

// After a command of the job ended well (or its failure is ignored): the
// next command starts, or the file is finished. True while the job runs on.
bool job_table::continue_job(job* j) {
  file_node* f = j->file;
  if (next_command_line(j)) {
    if (stopping_ || fatal_signal_seen()) {
      f->command_state = cs_finished;
      f->update_status = us_failed;
    } else {
      start_command_line(j);
    }
  }
  switch (f->command_state) {
    case cs_busy:
      return true;
    case cs_finished:
      if (f->update_status != us_success) drop_targets(j);
      return false;
    default:
      internal_error(format_text("`%s' has bogus command_state %d in reap_children",
                                 f->name.c_str(), int(f->command_state))
                         .c_str());
  }
}

job* job_table::reap(bool block, bool error_mode, bool wake_for_token) {
  while (running_) {
    if (error_mode && !waiting_announced_) {
      std::fflush(stdout);
      report_error("*** Waiting for unfinished jobs....");
      waiting_announced_ = true;
    }
    for (job* j = running_; j; j = j->next)
      TRACE("Live child 0x%08lx PID %lu\n", record_address(j), j->process_id);

    command_end end;
    job* j = take_unstarted();
    if (j) {
      end = j->unstarted_end;
    } else {
      int wake_fd = -1;
      if (block && wake_for_token && waiting_ && options_.tokens)
        wake_fd = options_.tokens->wake_descriptor();
      wait_result w = runner_.wait_for_any(block, wake_fd);
      if (w.outcome == wait_outcome::interrupted) {
        check_fatal_signal();  // returns only while the clean-up itself waits
        continue;
      }
      if (w.outcome == wait_outcome::none_yet || w.outcome == wait_outcome::input_ready)
        return nullptr;
      if (w.outcome == wait_outcome::failed || w.outcome == wait_outcome::no_children) {
        errno = w.error;
        report_fatal_system_error("wait");
      }
      note_files_changed();
      if (w.outcome == wait_outcome::ended)
        for (job* r = running_; r; r = r->next)
          if (r->runner_id == w.id) {
            j = r;
            break;
          }
      if (!j) {
        std::string text = format_text("Unknown job %ld", w.id);
        bool failed = w.end.signal != 0 || w.end.exit_code != 0;
        if (failed)
          report_child_error(text, w.end, options_.ignore_errors);
        else
          report_error("%s finished.", text.c_str());
        block = false;
        continue;
      }
      j->runner_id = 0;
      end = w.end;
    }

    file_node* f = j->file;
    bool failed = end.signal != 0 || end.exit_code != 0;
    TRACE("Reaping %s child 0x%08lx PID %lu\n", failed ? "losing" : "winning", record_address(j),
          j->process_id);
    if (j->holds_stdin) stdin_taken_ = false;
    j->holds_stdin = false;

    bool fails_file = failed && !j->ignore_errors && !options_.ignore_errors;
    // The job's output so far comes before any message about it.
    if (failed) flush_output(j);
    if (fails_file) {
      report_child_error(f->name, end, false);
      f->update_status = us_failed;
      if (end.signal != 0 || options_.delete_on_error) drop_targets(j);
    } else {
      if (failed) report_child_error(f->name, end, true);
      if (continue_job(j)) continue;  // its next command runs; `block` unchanged
    }
    flush_output(j);
    j->stops_run =
        !stopping_ && !fatal_signal_seen() && !error_mode && fails_file && !options_.keep_going;
    return j;
  }
  return nullptr;
}

file_node* job_table::file_of(const job* j) const { return j->file; }

const job_mode& job_table::mode_of(const job* j) const { return j->mode; }

bool job_table::stops_run(const job* j) const { return j->stops_run; }

void job_table::remove(job* j) {
  flush_output(j);
  if (j->on_chain) {
    TRACE("Removing child 0x%08lx PID %lu from chain.\n", record_address(j), j->process_id);
    unlink(j);
    j->on_chain = false;
    --running_count_;
    settle_tokens();
  }
  // Those a signal ended stay for the deletion of their targets.
  if (stopping_ || fatal_signal_seen())
    stopped_.push_back(j);
  else
    free_job(j);
}

void job_table::stop_for_signal(int sig) {
  stopping_ = true;
  std::vector<job*> live;
  for (job* j = running_; j; j = j->next) live.push_back(j);
  runner_.signal_all(sig);
  while (running_count_ > 0) {
    job* j = reap(true, false);
    if (!j) break;
    remove(j);
  }
  runner_.collect_leftovers();
  for (job* j : live) remove_job_targets(j);
  for (job* j : stopped_)
    if (j->targets_pending) remove_job_targets(j);
}

void job_table::drop_targets(job* j) {
  // Under a signal, what the command started may still write them: they go
  // once all of it is gone (stop_for_signal).
  if (stopping_ || fatal_signal_seen())
    j->targets_pending = true;
  else
    remove_job_targets(j);
}

void job_table::forget_goal(const unsigned* goal_lines) {
  for (job* chain : {running_, waiting_})
    for (job* j = chain; j; j = j->next)
      if (j->goal_lines == goal_lines) j->goal_lines = nullptr;
}

void report_child_error(const std::string& name, const command_end& end, bool ignored) {
  const char* core = end.core_dumped ? " (core dumped)" : "";
  int sig = end.signal;
  if (sig == 0) {
    if (ignored)
      report_error("[%s] Error %d (ignored)", name.c_str(), end.exit_code);
    else
      report_error("*** [%s] Error %d", name.c_str(), end.exit_code);
  } else if (sig >= 1 && sig < signal_table_size) {
    report_error("*** [%s] %s%s", name.c_str(), signal_description(sig), core);
  } else {
    report_error("*** [%s] Signal %d%s", name.c_str(), sig, core);
  }
}
