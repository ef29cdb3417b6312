#include "exec/update_engine.h"

#include <algorithm>
#include <cstdio>
#include <list>

#include "base/dir_cache.h"
#include "base/fatal_signal.h"
#include "base/messages.h"
#include "base/platform/host.h"
#include "base/stat_ahead.h"
#include "base/text_utils.h"
#include "exec/prepared_commands.h"
#include "exec/target_files.h"
#include "language/command_script.h"
#include "language/variables.h"
#include "rules/implicit_search.h"

namespace {

file_node* first_entry(file_node* f) { return f->first_double_colon ? f->first_double_colon : f; }

bool any_entry_busy(file_node* f) {
  for (file_node* e = first_entry(f); e; e = e->next_double_colon)
    if (e->command_state == cs_deps_busy || e->command_state == cs_busy) return true;
  return false;
}

// A loop may close through any entry of a double-colon target, not only
// the first, which is the one dependency lists point at.
bool any_entry_being_updated(file_node* f) {
  for (file_node* e = first_entry(f); e; e = e->next_double_colon)
    if (e->being_updated) return true;
  return false;
}

// Failures combine to the worse one: a command that could not be started
// outranks one that failed. (Or-ing the numbers would make 3, no status.)
int worse_status(int a, int b) { return std::max(a, b); }

// The status a stopped walk hands up: any failure will do, since every
// caller returns at once on seeing the stop.
constexpr int stop_status = us_failed;

// Unlinks the dependency at *link that closes a loop back to `dependent`.
void drop_circular(dep_link** link, const file_node* dependent) {
  dep_link* gone = *link;
  report_error("Circular %s <- %s dependency dropped.", dependent->name.c_str(),
               gone->dep_file->name.c_str());
  *link = gone->next;
  delete gone;
}

// The time a dependency had when this check of its dependent began: `dt`,
// the time just taken, on the first look. Under -j a check whose
// dependencies were still being made is taken up again in a later pass, when
// their new times are all that a fresh look would see.
file_time first_time(dep_link* l, file_time dt) {
  if (l->first_seen == not_looked_up) l->first_seen = dt;
  return l->first_seen;
}

// Whether --touch leaves the file alone: its script is recursive through
// and through, so running it was the update.
bool all_lines_recursive(const command_script* script) {
  if (!script || !script->any_recursive) return false;
  for (unsigned char flags : script->line_flags)
    if (!(flags & line_recursive)) return false;
  return true;
}

job_options job_options_of(const update_options& o) {
  job_options j = o.job;
  // Makefiles are made one at a time, their output live.
  if (o.makefiles) {
    j.jobs = 1;
    j.tokens = nullptr;
    j.group_output = false;
  }
  return j;
}

}  // namespace

template <typename... Args>
void update_engine::trace(unsigned depth, const char* fmt, Args... args) {
  if (options_.job.debug) print_debug_line(depth, fmt, args...);
}

update_engine::update_engine(const update_options& options, command_runner& runner,
                             unsigned long first_process_id)
    : options_(options),
      runner_(runner),
      jobs_(runner, job_options_of(options), first_process_id),
      mode_(options.mode) {}

// --- the walk ---------------------------------------------------------------

// Updates a dependency of a file whose time is `dependent_time`; sets
// `must_remake` when the dependency is missing or newer. An intermediate
// file is only looked through: its own dependencies are checked against the
// dependent's time, and it is made only when the dependent must be.
int update_engine::check_dependency(file_node* f, unsigned depth, file_time dependent_time,
                                    bool& must_remake) {
  ++depth;
  int status = 0;
  f->being_updated = true;
  if (!f->is_intermediate) {
    status = update_file(f, depth);
    if (stopped_) return stop_status;
    f = live_file(f);
    file_time t = time_of(f, true);
    f = live_file(f);
    if (t == missing || t > dependent_time) must_remake = true;
  } else {
    dep_link** link = &f->dependencies;
    while (*link) {
      dep_link* l = *link;
      l->dep_file = live_file(l->dep_file);
      if (any_entry_being_updated(l->dep_file)) {
        drop_circular(link, f);
        continue;
      }
      l->dep_file->parent_file = f;
      status =
          worse_status(status, check_dependency(l->dep_file, depth, dependent_time, must_remake));
      if (stopped_) return stop_status;
      l->dep_file = live_file(l->dep_file);
      if (status != 0 && !options_.job.keep_going) break;
      if (any_entry_busy(l->dep_file)) f->command_state = cs_deps_busy;
      link = &l->next;
    }
  }
  f->being_updated = false;
  return status;
}

// The first pass: every dependency brought up to date, each link marking
// whether that changed its time.
int update_engine::update_dependencies(file_node* f, unsigned depth, file_time tt,
                                       bool& remake_needed, bool& deps_busy) {
  int status = 0;
  dep_link** link = &f->dependencies;
  while (*link) {
    dep_link* l = *link;
    // .WAIT: what follows waits until what came before is made; a later
    // pass takes the list up again.
    if (l->wait_before && deps_busy) break;
    l->dep_file = live_file(l->dep_file);
    file_time dt = time_of(l->dep_file, true);
    l->dep_file = live_file(l->dep_file);
    file_node* d = l->dep_file;
    first_time(l, dt);
    if (any_entry_being_updated(d)) {
      drop_circular(link, f);
      continue;
    }
    d->parent_file = f;
    if (l->order_only) {
      // Made first when it must be, intermediate or not; its time is
      // never held against the file's.
      d->being_updated = true;
      status = worse_status(status, update_file(d, depth + 1));
      live_file(d)->being_updated = false;
    } else {
      status = worse_status(status, check_dependency(d, depth, tt, remake_needed));
    }
    if (stopped_) return stop_status;
    d = l->dep_file = live_file(l->dep_file);
    deps_busy |= any_entry_busy(d);
    if (status != 0 && !options_.job.keep_going) break;
    if (!deps_busy && !l->order_only) l->remade = time_of(d, true) != first_time(l, dt);
    l->dep_file = live_file(l->dep_file);
    link = &l->next;
  }
  return status;
}

// The second pass, when the file must be remade: the intermediate files the
// first pass only looked through are made now.
int update_engine::update_intermediates(file_node* f, unsigned depth, bool& deps_busy) {
  int status = 0;
  for (dep_link* l = f->dependencies; l; l = l->next) {
    file_node* d = l->dep_file = live_file(l->dep_file);
    if (!d->is_intermediate || l->order_only) continue;
    file_time dt = time_of(d, true);
    d = l->dep_file = live_file(l->dep_file);
    first_time(l, dt);
    d->parent_file = f;
    status = worse_status(status, update_file(d, depth));
    if (stopped_) return stop_status;
    d = l->dep_file = live_file(l->dep_file);
    deps_busy |= any_entry_busy(d);
    if (status != 0 && !options_.job.keep_going) break;
    if (!deps_busy)
      l->remade = (f->is_phony && f->commands) || time_of(d, true) != first_time(l, dt);
    l->dep_file = live_file(l->dep_file);
  }
  return status;
}

// The comparing pass: marks the dependencies newer than the target and
// tells whether any of them changed during the run.
bool update_engine::mark_newer_dependencies(file_node* f, unsigned depth, file_time tt,
                                            bool target_missing, bool& remake_needed) {
  bool any_dep_remade = false;
  for (dep_link* l = f->dependencies; l; l = l->next) {
    file_time dt = time_of(l->dep_file, true);
    file_node* d = l->dep_file = live_file(l->dep_file);
    if (l->order_only) {
      trace(depth, "Dependency `%s' is order-only for target `%s'.\n",
            std::string(dep_link_name(l)).c_str(), f->name.c_str());
      continue;
    }
    if (dt == missing && !d->is_intermediate) remake_needed = true;
    any_dep_remade |= l->remade || l->newer;
    if (target_missing || dt > tt) l->newer = true;
    if (!target_missing) {
      std::string name(dep_link_name(l));
      if (dt == missing)
        trace(depth, "Dependency `%s' does not exist.\n", name.c_str());
      else
        trace(depth, "Dependency `%s' is %s than dependent `%s'.\n", name.c_str(),
              l->remade || l->newer ? "newer" : "older", f->name.c_str());
    }
  }
  return any_dep_remade;
}

remake_decision update_engine::decide_remake(file_node* f, unsigned depth, file_time tt) {
  remake_decision d;
  bool target_missing = tt == missing;
  d.must_remake = target_missing;
  d.status = update_dependencies(f, depth, tt, d.must_remake, d.deps_busy);
  if (stopped_) return d;
  if (d.must_remake && (d.status == 0 || options_.job.keep_going))
    d.status = worse_status(d.status, update_intermediates(f, depth, d.deps_busy));
  if (stopped_) return d;

  f->being_updated = false;
  trace(depth, "Finished dependencies of target file `%s'.\n", f->name.c_str());
  if (d.deps_busy || d.status != 0) return d;

  bool any_dep_remade = mark_newer_dependencies(f, depth, tt, target_missing, d.must_remake);
  --depth;
  if (f->first_double_colon && !f->dependencies) {
    d.must_remake = true;
    trace(depth, "Target `%s' is double-colon and has no dependencies.\n", f->name.c_str());
  } else if (!target_missing && f->described_as_target && !any_dep_remade && !f->commands) {
    d.must_remake = false;
    trace(depth, "No commands for `%s' and no dependencies actually changed.\n",
          f->name.c_str());
  }
  return d;
}

// The file's commands: its own, else those the implicit rule search finds,
// else .DEFAULT's. Gives the live record.
file_node* update_engine::find_commands(file_node* f, unsigned depth) {
  if (awaits_implicit_search(*f)) {
    bool found = find_implicit_rule(f, depth);
    f = live_file(f);
    trace(depth,
          found ? "Found an implicit rule for `%s'.\n" : "No implicit rule found for `%s'.\n",
          f->name.c_str());
    f->implicit_searched = true;
  }
  file_node* dot_default = file_table.dot_default_file;
  if (!f->commands && !f->described_as_target && dot_default && dot_default->commands) {
    trace(depth, "Using default commands for `%s'.\n", f->name.c_str());
    f->commands = dot_default->commands;
  }
  return f;
}

int update_engine::update_entry(file_node* f, unsigned depth) {
  trace(depth, "Considering target file `%s'.\n", f->name.c_str());
  if (f->was_updated) {
    if (f->update_status > 0) {
      trace(depth, "Recently tried and failed to update file `%s'.\n", f->name.c_str());
      return f->update_status;
    }
    trace(depth, "File `%s' was considered already.\n", f->name.c_str());
    return 0;
  }
  switch (f->command_state) {
    case cs_idle:
    case cs_deps_busy:
      break;
    case cs_busy:
      trace(depth, "Still updating file `%s'.\n", f->name.c_str());
      return 0;
    case cs_finished:
      trace(depth, "Finished updating file `%s'.\n", f->name.c_str());
      return f->update_status;
    default:
      internal_error(format_text("`%s' command_state == %d in update_entry", f->name.c_str(),
                                 int(f->command_state))
                         .c_str());
  }

  ++depth;
  f->being_updated = true;
  file_time tt = time_of(f, true);
  f = live_file(f);
  if (tt == missing) trace(depth, "File `%s' does not exist.\n", f->name.c_str());
  f = find_commands(f, depth);

  remake_decision d = decide_remake(f, depth, tt);
  if (stopped_) return stop_status;
  if (d.deps_busy) {
    f->command_state = cs_deps_busy;
    trace(depth - 1, "The dependencies of `%s' are being made.\n", f->name.c_str());
    return 0;
  }
  --depth;
  if (d.status != 0) {
    f->command_state = cs_finished;
    f->update_status = short(d.status);
    f->was_updated = true;
    trace(depth, "Giving up on target file `%s'.\n", f->name.c_str());
    if (depth == 0 && options_.job.keep_going && !mode_.just_print && !mode_.question)
      report_error("Target `%s' not remade because of errors.", f->name.c_str());
    return d.status;
  }
  f->command_state = cs_idle;
  if (!d.must_remake) {
    trace(depth, "No need to remake target `%s'.\n", f->name.c_str());
    f->command_state = cs_finished;
    f->update_status = us_success;
    f->was_updated = true;
    return 0;
  }

  trace(depth, "Must remake target `%s'.\n", f->name.c_str());
  remake_target(f);
  if (stopped_) return stop_status;
  return report_remade(live_file(f), depth);
}

// After the file's commands were handed on: still running, or how they
// ended.
int update_engine::report_remade(file_node* f, unsigned depth) {
  if (f->command_state != cs_finished) {
    // The other targets of the same commands are being made too: a file
    // that needs one of them waits for these commands (finish_target
    // finishes them) rather than running them a second time at once.
    for (dep_link* d = f->also_makes; d; d = d->next) {
      file_node* m = d->dep_file = live_file(d->dep_file);
      if (m->command_state != cs_finished) m->command_state = cs_busy;
    }
    trace(depth, "Commands of `%s' are being run.\n", f->name.c_str());
    return 0;
  }
  switch (f->update_status) {
    case us_success:
      trace(depth, "Successfully remade target file `%s'.\n", f->name.c_str());
      break;
    case us_failed:
      trace(depth, "Failed to remake target file `%s'.\n", f->name.c_str());
      break;
    case us_not_started:
      // A failure like any other; the status tells the driver which.
      trace(depth, "Failed to remake target file `%s': a command could not be started.\n",
            f->name.c_str());
      break;
    case us_not_tried:
      internal_error(
          format_text("`%s' update_status is -1 at cs_finished!", f->name.c_str()).c_str());
    default:
      internal_error(format_text("`%s' update_status == %d in update_entry", f->name.c_str(),
                                 int(f->update_status))
                         .c_str());
  }
  f->was_updated = true;
  return f->update_status;
}

void update_engine::remake_target(file_node* f) {
  if (!f->commands) {
    if (f->is_phony || f->described_as_target) {
      f->update_status = us_success;
    } else if (options_.job.keep_going || f->missing_ok) {
      if (!f->missing_ok) report_error("*** %s `%s'.", "No rule to make target", f->name.c_str());
      f->update_status = us_failed;
    } else {
      report_stop("%s `%s'", "No rule to make target", f->name.c_str());
      stopped_ = true;
      return;
    }
    finish_target(f, mode_);
    return;
  }
  split_script(f->commands);
  if (mode_.touch && !f->commands->any_recursive) {
    finish_target(f, mode_);
    return;
  }
  run_commands(f);
}

// Starts the commands of a file that must be remade; a script without any
// command finishes the file at once. With one job at a time, the file's
// commands have ended when this returns.
void update_engine::run_commands(file_node* f) {
  if (!holds_a_command(f->commands->text)) {
    f->update_status = us_success;
    finish_target(f, mode_);
    return;
  }
  // From here on the disk may change under the times fetched ahead.
  hold_times_fetched_ahead();
  make_file_chain(f);
  set_automatic_variables(f);

  start_waiting_jobs();
  if (stopped_) return;
  reap(false, false);
  if (stopped_) return;
  split_script(f->commands);
  unsigned limit = options_.makefiles ? 1 : options_.job.jobs;
  if (limit != 0)
    while (jobs_.running() >= limit) {
      reap(true, false);
      if (stopped_) return;
    }
  if (job* ended = jobs_.start(f, expand_command_lines(f), mode_, goal_lines_)) finish_job(ended);
  if (limit == 1)
    while (!stopped_ && f->command_state == cs_busy) reap(true, false);
}

int update_engine::update_file(file_node* file, unsigned depth) {
  int status = 0;
  for (file_node* e = first_entry(file); e; e = e->next_double_colon) {
    status = worse_status(status, update_entry(e, depth));
    if (stopped_) return stop_status;
    e = live_file(e);
    if (status != 0 && !options_.job.keep_going) return status;
    switch (e->command_state) {
      case cs_deps_busy:
      case cs_busy:
        return 0;
      case cs_finished:
        break;
      default:
        internal_error(format_text("`%s' command_state == %d in update_file", e->name.c_str(),
                                   int(e->command_state))
                           .c_str());
    }
  }
  return status;
}

// --- finishing files --------------------------------------------------------

void update_engine::finish_target(file_node* f, const job_mode& mode) {
  f->command_state = cs_finished;
  f->was_updated = true;
  // A file whose command failed, or could not start, is not touched: that
  // would report the failure as a success.
  if (mode.touch && f->update_status != us_failed && f->update_status != us_not_started &&
      !all_lines_recursive(f->commands)) {
    // Under --question nothing changes: a file whose commands would have
    // been touched into date is out of date.
    if (!mode.question)
      f->update_status = f->is_phony ? short(us_success) : touch_target(f, mode);
    else if (f->commands)
      f->update_status = us_failed;
  }
  // What the commands or the touch made or deleted is what later existence
  // checks and wildcards must see.
  bool disk_changed = !mode.just_print && !mode.question;
  if (disk_changed && !f->is_phony) refresh_cached_name(f->name);
  if (!f->is_phony) {
    file_time t = not_looked_up;
    if (mode.just_print || mode.question || (f->described_as_target && !f->commands)) t = newest;
    for (file_node* e = first_entry(f); e; e = e->next_double_colon) e->modified_time = t;
  }
  if (f->update_status != us_not_tried) {
    for (dep_link* d = f->also_makes; d; d = d->next) {
      file_node* m = d->dep_file = live_file(d->dep_file);
      m->command_state = cs_finished;
      m->was_updated = true;
      m->update_status = f->update_status;
      if (m->is_phony) continue;
      target_time(m, false);
      if (disk_changed) refresh_cached_name(m->name);
    }
  }
}

// Gives the file a new modification time (creating it): the status. Under
// --just-print the touch is only shown.
short update_engine::touch_target(file_node* f, const job_mode& mode) {
  if (!options_.job.silent) {
    std::printf("touch %s\n", f->name.c_str());
    std::fflush(stdout);
  }
  if (mode.just_print) return us_success;  // shown, not done
  const char* failed_step = nullptr;
  if (!runner_.touch(f->name, failed_step)) {
    report_system_error(format_text("touch: %s: ", failed_step).c_str(), f->name.c_str());
    return us_failed;
  }
  note_files_changed();
  // Times fetched before the touch are not used (the file's own was asked
  // already; this keeps the rule simple: what the run changed, it asks).
  hold_times_fetched_ahead();
  release_fetched_times_when_idle();
  return us_success;
}

// --- jobs -------------------------------------------------------------------

// A job the table handed back: its file is finished (unless an interrupt
// ends the run, whose clean-up wants the records as they are) and the job
// goes. A failure that stops the run stops the walk.
void update_engine::finish_job(job* j) {
  if (!pending_fatal_signal()) finish_target(jobs_.file_of(j), jobs_.mode_of(j));
  bool stops = jobs_.stops_run(j);
  jobs_.remove(j);
  release_fetched_times_when_idle();
  if (stops) stopped_ = true;
}

// When no command runs, a time fetched from now on is what the walk would
// find.
void update_engine::release_fetched_times_when_idle() {
  if (jobs_.running() == 0 && !jobs_.has_waiting()) release_times_fetched_ahead();
}

// Collects jobs that ended and finishes them: with `block`, waits for one
// when none has ended yet; then whatever else has ended, without waiting.
void update_engine::reap(bool block, bool error_mode, bool wake_for_token) {
  while (job* j = jobs_.reap(block, error_mode, wake_for_token)) {
    finish_job(j);
    if (stopped_) return;
    block = false;
  }
}

// Starts parked jobs while the job limit allows.
void update_engine::start_waiting_jobs() {
  while (jobs_.has_waiting()) {
    reap(false, false);
    if (stopped_) return;
    bool parked = false;
    hold_times_fetched_ahead();
    if (job* ended = jobs_.start_next_waiting(parked)) finish_job(ended);
    if (parked || stopped_) return;
  }
}

bool update_engine::finish_running_jobs(bool error_mode) {
  while (jobs_.running() > 0) {
    job* j = jobs_.reap(true, error_mode);
    if (!j) break;
    bool stops = jobs_.stops_run(j);
    finish_job(j);
    if (stops) return true;
  }
  return false;
}

void update_engine::stop_for_signal(int sig) { jobs_.stop_for_signal(sig); }

// --- goals ------------------------------------------------------------------

void update_engine::report_goal_done(file_node* goal) {
  if (options_.job.silent || options_.mode.question) return;
  if (goal->is_phony || !goal->commands)
    report_progress("Nothing to be done for `%s'.", goal->name.c_str());
  else
    report_progress("`%s' is up to date.", goal->name.c_str());
  std::fflush(stdout);
}

update_result update_engine::update_goals(const dep_link* goals) {
  const bool makefiles = options_.makefiles;
  int status = -1;
  // A goal not finished yet, with the count of command lines started on
  // its behalf (none started: "Nothing to be done").
  struct pending_goal {
    file_node* file;
    unsigned lines_started = 0;
  };
  std::list<pending_goal> list;
  for (const dep_link* g = goals; g; g = g->next) list.push_back({g->dep_file});

  while (!list.empty()) {
    check_fatal_signal();
    start_waiting_jobs();
    if (stopped_) return update_result::stopped;
    // A token coming back ends the wait too: the next pass starts a parked
    // job with it.
    reap(true, false, true);
    if (stopped_) return update_result::stopped;
    for (auto g = list.begin(); g != list.end();) {
      g->file = live_file(g->file);
      bool entry_pending = false, end_pass = false, gave_up = false;
      for (file_node* e = first_entry(g->file); e; e = e->next_double_colon) {
        file_time t0 = time_of(e, !makefiles);
        e = live_file(e);
        if (makefiles)
          mode_ = e->from_command_line ? options_.mode : job_mode{};
        goal_lines_ = &g->lines_started;
        int x = update_file(e, makefiles ? 1 : 0);
        goal_lines_ = nullptr;
        if (stopped_) return update_result::stopped;
        e = live_file(e);
        if ((x != 0 || e->was_updated) && status < 1) {
          if (e->update_status != us_success) {
            status = e->update_status;
            end_pass = !options_.job.keep_going && !mode_.question && !makefiles;
          } else if (time_of(e, !makefiles) != t0) {
            e = live_file(e);
            if (!(makefiles && (mode_.just_print || mode_.question))) status = 0;
            if (makefiles && e->missing_ok) end_pass = true;
          }
        }
        entry_pending |= !e->was_updated;
        if (end_pass) break;
        // Without -k a failed entry stops the update of the later ones
        // (update_file returns at once), so they would stay pending on every
        // pass: under -q, or for makefiles, where the failure does not end
        // the pass, the run would never end. The goal is done with.
        if (x != 0 && !options_.job.keep_going) {
          gave_up = true;
          break;
        }
      }
      if (end_pass || !entry_pending || gave_up) {
        file_node* goal = live_file(g->file);
        if (!makefiles && goal->update_status == us_success && g->lines_started == 0)
          report_goal_done(goal);
        jobs_.forget_goal(&g->lines_started);
        g = list.erase(g);
        if (end_pass) break;
      } else {
        ++g;
      }
    }
  }
  return update_result(status);
}
