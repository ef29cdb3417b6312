#include "exec/jobs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/dir_cache.h"
#include "base/fatal_signal.h"
#include "base/messages.h"
#include "base/platform/host.h"
#include "base/run_end.h"
#include "base/signal_names.h"
#include "base/switch_values.h"
#include "base/text_utils.h"
#include "exec/command_line.h"
#include "exec/command_scripts.h"
#include "exec/remake.h"
#include "language/command_script.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "language/variables.h"

child_record* child_chain = nullptr;
unsigned child_count = 0;
unsigned long command_lines_started = 0;
unsigned* goal_line_count = nullptr;

namespace {

struct job_state {
  child_record* waiting_chain = nullptr;  // parked jobs, newest first
  bool stdin_taken = false;
  // "Waiting for unfinished jobs" is said once, however many reaps the end
  // of the run takes.
  bool waiting_announced = false;
  // Numbers are never reused within a run, so they stay distinct from those
  // of live records; 64 bits do not wrap.
  unsigned long next_process_id = 1;
};
job_state jobs;

// Once an interrupt has been recorded, nothing new starts and records stay
// allocated for the clean-up.
bool fatal_signal_seen() { return pending_fatal_signal() != 0; }

void debug_text(const char* fmt, ...) TAV_PRINTF(1, 2);
void debug_text(const char* fmt, ...) {
  if (!switches.debug) return;
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

unsigned long record_address(const child_record* c) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(c));
}

const char* remote_text(const child_record* c) { return c->is_remote ? " (remote)" : ""; }

// Joins, in place, the backslash-newlines inside $(...) and ${...}
// references of a command line, so that a reference written over several
// lines expands as one. Those outside references stay for the shell.
void join_reference_continuations(std::string& line) {
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c != '$' || i + 1 >= line.size() || (line[i + 1] != '(' && line[i + 1] != '{')) {
      out += c;
      ++i;
      continue;
    }
    char open = line[i + 1], close = open == '(' ? ')' : '}';
    out += c;
    out += open;
    i += 2;
    unsigned level = 1;
    size_t backslashes = 0;  // run of backslashes just copied
    while (i < line.size() && level > 0) {
      char d = line[i];
      if (d == '\n' && backslashes > 0) {
        if (backslashes % 2 == 1) {
          out.pop_back();  // the escaping backslash
          while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
          ++i;
          while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
          out += ' ';
          backslashes = 0;
          continue;
        }
      }
      if (d == open) ++level;
      if (d == close) --level;
      backslashes = d == '\\' ? backslashes + 1 : 0;
      out += d;
      ++i;
    }
  }
  line.swap(out);
}

void free_child_record(child_record* c) {
  if (c->child_environment) free_child_environment(c->child_environment);
  delete c;
}

// Takes the next command of the record; false (the file finished
// successfully) when none is left.
bool next_command_line(child_record* c) {
  if (c->line_cursor && *c->line_cursor) return true;
  file_node* f = c->child_file;
  if (c->next_line == c->expanded_lines.size()) {
    c->line_cursor = nullptr;
    f->command_state = cs_finished;
    f->update_status = us_success;
    return false;
  }
  c->line_cursor = c->expanded_lines[c->next_line++].c_str();
  return true;
}

// A spawn that failed because the host could not make a process at all
// (rather than run the program): the file's commands could not start.
bool process_table_full(int error) { return error == EAGAIN || error == ENOMEM; }

void spawn_command(child_record* c, const std::vector<std::string>& argv) {
  file_node* f = c->child_file;
  std::fflush(stdout);
  std::fflush(stderr);
  c->holds_stdin = !jobs.stdin_taken;
  if (c->holds_stdin) jobs.stdin_taken = true;
  c->targets_deleted = false;
  if (!c->child_environment) c->child_environment = make_child_environment(f);
  c->is_remote = false;
  c->process_id = jobs.next_process_id++;
  c->unstarted_status = -1;
  c->program = spawn_program(argv[0], argv, c->child_environment, c->holds_stdin);
  switch (c->program.result) {
    case 0:
      break;
    case 2:
      report_error("%s: Command not found", argv[0].c_str());
      c->unstarted_status = 2 << 8;
      break;
    case 1:  // found but not loadable; the launch said why
      c->unstarted_status = 1 << 8;
      break;
    default:
      if (process_table_full(errno)) {
        report_system_error("vfork", "");
        if (c->holds_stdin) jobs.stdin_taken = false;
        c->holds_stdin = false;
        f->update_status = us_not_started;
        f->command_state = cs_finished;
        return;
      }
      c->unstarted_status = 127;  // the launch said why
      break;
  }
  f->command_state = cs_busy;
}

// Runs the command at the record's cursor; commands that need not run (empty,
// or skipped under -n and -t) are passed over until one runs or none is left.
void start_command_line(child_record* c) {
  file_node* f = c->child_file;
  for (;;) {
    unsigned char flags = f->commands->line_flags[c->next_line - 1];
    c->ignore_errors = (flags & line_ignore_errors) != 0;
    const char* p = c->line_cursor;
    for (;; ++p) {
      if (*p == '@')
        flags |= line_silent;
      else if (*p == '+')
        flags |= line_recursive;
      else if (*p == '-')
        c->ignore_errors = true;
      else if (*p != ' ' && *p != '\t')
        break;
    }
    bool recursive = (flags & line_recursive) != 0;
    if (switches.question && !recursive) {
      f->update_status = us_failed;
      f->command_state = cs_finished;
      return;
    }
    p = skip_blanks(p);
    const char* end = nullptr;
    std::vector<std::string> argv = build_command_argv(p, &end, f);
    std::string_view command = end ? std::string_view(p, size_t(end - p)) : std::string_view(p);
    c->line_cursor = end ? end + 1 : nullptr;
    if (switches.touch && !recursive) argv.clear();
    if (!argv.empty()) {
      if (switches.just_print || (!(flags & line_silent) && !switches.silent)) {
        std::fwrite(command.data(), 1, command.size(), stdout);
        std::fputc('\n', stdout);
      }
      ++command_lines_started;
      if (c->goal_lines) ++*c->goal_lines;
      if (!switches.just_print || recursive) {
        check_fatal_signal();
        spawn_command(c, argv);
        return;
      }
    }
    if (!next_command_line(c)) return;
  }
}

bool must_wait() {
  if (switches.jobs != 0 && child_count >= unsigned(switches.jobs)) return true;
  if (switches.load_average > 0 && child_count > 0) {
    double load = 0;
    if (platform::one_minute_load(load) && load >= switches.load_average) return true;
  }
  return false;
}

// Starts the record's first command, or parks it while the job limit holds;
// false when parked.
bool new_job(child_record* c) {
  file_node* f = c->child_file;
  c->is_remote = remote_possible();
  if (!c->is_remote && child_count > 0 && must_wait()) {
    f->command_state = cs_busy;
    c->next_child = jobs.waiting_chain;
    jobs.waiting_chain = c;
    return false;
  }
  start_command_line(c);
  switch (f->command_state) {
    case cs_busy:
      c->next_child = child_chain;
      child_chain = c;
      debug_text("Putting child 0x%08lx PID %05lu%s on the chain.\n", record_address(c),
                 c->process_id, remote_text(c));
      ++child_count;
      break;
    case cs_finished:
      finish_target(f);
      free_child_record(c);
      break;
    default:
      internal_error(
          format_text("`%s' command_state == %d in new_job", f->name.c_str(), int(f->command_state))
              .c_str());
  }
  return true;
}

// A child that ended: its process number and wait status; 0 when none has
// ended yet (without `block`), -1 on a failed wait. Commands that never had a
// process are collected first.
long collect_child(int& status, bool block, child_record*& found) {
  found = nullptr;
  for (child_record* c = child_chain; c; c = c->next_child)
    if (c->unstarted_status >= 0) {
      status = c->unstarted_status;
      c->unstarted_status = -1;
      found = c;
      return long(c->process_id);
    }
  for (;;) {
    long pid = platform::wait_for_child(status, block);
    if (pid < 0 && errno == EINTR) {
      check_fatal_signal();  // returns only while the clean-up itself waits
      continue;
    }
    if (pid <= 0) return pid;
    note_files_changed();
    for (child_record* c = child_chain; c; c = c->next_child)
      if (c->program.pid == pid) {
        found = c;
        c->program.pid = 0;
        program_ended(c->program);
        return long(c->process_id);
      }
    return pid;  // not one of ours
  }
}

void unlink_child(child_record* c) {
  for (child_record** link = &child_chain; *link; link = &(*link)->next_child)
    if (*link == c) {
      *link = c->next_child;
      return;
    }
}

// After a command of the child ended well (or its failure is ignored): the
// next command starts, or the file is finished. True while the child runs on.
bool continue_child(child_record* c) {
  file_node* f = c->child_file;
  if (next_command_line(c)) {
    if (fatal_signal_seen()) {
      f->command_state = cs_finished;
      f->update_status = us_failed;
    } else {
      c->is_remote = remote_possible();
      start_command_line(c);
    }
  }
  switch (f->command_state) {
    case cs_busy:
      return true;
    case cs_finished:
      if (f->update_status != us_success) remove_child_targets(c);
      return false;
    default:
      internal_error(format_text("`%s' has bogus command_state %d in reap_children",
                                 f->name.c_str(), int(f->command_state))
                         .c_str());
  }
}

}  // namespace

void start_script_child(file_node* f) {
  start_waiting_children();
  reap_children(false, false);
  split_script(f->commands);
  if (switches.jobs != 0)
    while (child_count >= unsigned(switches.jobs)) reap_children(true, false);

  child_record* c = new child_record;
  c->child_file = f;
  c->goal_lines = goal_line_count;
  c->expanded_lines.reserve(f->commands->lines.size());
  for (std::string line : f->commands->lines) {
    join_reference_continuations(line);
    c->expanded_lines.emplace_back(expand_for_file(line, f));
  }
  if (!next_command_line(c)) {
    free_child_record(c);
    return;
  }
  new_job(c);
  if (switches.jobs == 1)
    while (f->command_state == cs_busy) reap_children(true, false);
}

void start_waiting_children() {
  while (child_record* c = jobs.waiting_chain) {
    reap_children(false, false);
    jobs.waiting_chain = c->next_child;
    c->next_child = nullptr;
    if (!new_job(c)) break;
  }
}

void reap_children(bool block, bool error_mode) {
  while (child_chain) {
    if (error_mode && !jobs.waiting_announced) {
      std::fflush(stdout);
      report_error("*** Waiting for unfinished jobs....");
      jobs.waiting_announced = true;
    }
    for (child_record* c = child_chain; c; c = c->next_child)
      debug_text("Live child 0x%08lx PID %lu%s\n", record_address(c), c->process_id,
                 remote_text(c));

    int status = 0;
    child_record* c = nullptr;
    long id = collect_child(status, block, c);
    if (id < 0) report_fatal_system_error("wait");
    if (id == 0) return;

    int exit_code = (status >> 8) & 0xff;
    int sig = status & 0x7f;
    bool core = (status & 0x80) != 0;
    bool failed = sig != 0 || exit_code != 0;

    if (!c) {
      std::string text = format_text("Unknown job %ld", id);
      if (failed)
        report_child_error(text, exit_code, sig, core, switches.ignore_errors != 0);
      else
        report_error("%s finished.", text.c_str());
      block = false;
      continue;
    }

    file_node* f = c->child_file;
    debug_text("Reaping %s child 0x%08lx PID %lu%s\n", failed ? "losing" : "winning",
               record_address(c), c->process_id, remote_text(c));
    if (c->holds_stdin) jobs.stdin_taken = false;
    c->holds_stdin = false;

    bool fails_file = failed && !c->ignore_errors && !switches.ignore_errors;
    if (fails_file) {
      report_child_error(f->name, exit_code, sig, core, false);
      f->update_status = us_failed;
      if (sig != 0) remove_child_targets(c);
    } else {
      if (failed) report_child_error(f->name, exit_code, sig, core, true);
      if (continue_child(c)) continue;  // its next command runs; `block` unchanged
    }

    bool fatal = fatal_signal_seen();
    if (!fatal) finish_target(f);
    debug_text("Removing child 0x%08lx PID %lu%s from chain.\n", record_address(c), c->process_id,
               remote_text(c));
    unlink_child(c);
    if (!fatal) free_child_record(c);
    --child_count;
    if (!fatal && !error_mode && fails_file && !switches.keep_going) end_run(2);
    // Whatever else has ended meanwhile is collected too, without waiting.
    block = false;
  }
}

void report_child_error(const std::string& name, int exit_code, int sig, bool core_dumped,
                        bool ignored) {
  const char* core = core_dumped ? " (core dumped)" : "";
  if (sig == 0) {
    if (ignored)
      report_error("[%s] Error %d (ignored)", name.c_str(), exit_code);
    else
      report_error("*** [%s] Error %d", name.c_str(), exit_code);
  } else if (sig >= 1 && sig < signal_table_size) {
    report_error("*** [%s] %s%s", name.c_str(), signal_description(sig), core);
  } else {
    report_error("*** [%s] Signal %d%s", name.c_str(), sig, core);
  }
}

void stop_children_for_signal(int sig) {
  std::vector<child_record*> live;
  for (child_record* c = child_chain; c; c = c->next_child) {
    live.push_back(c);
    if (c->program.pid > 0) platform::kill_process(c->program.pid, sig);
  }
  while (child_count > 0) reap_children(true, false);
  for (child_record* c : live) remove_child_targets(c);
}

void forget_goal_line_count(const unsigned* count) {
  for (child_record* chain : {child_chain, jobs.waiting_chain})
    for (child_record* c = chain; c; c = c->next_child)
      if (c->goal_lines == count) c->goal_lines = nullptr;
}

bool remote_possible() { return false; }

int remote_kill(unsigned long, int) { return -1; }
