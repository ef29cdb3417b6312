#include "exec/remake.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <list>

#include "base/dir_cache.h"
#include "base/fatal_signal.h"
#include "base/messages.h"
#include "base/platform/host.h"
#include "base/switch_values.h"
#include "base/text_utils.h"
#include "exec/command_scripts.h"
#include "exec/jobs.h"
#include "language/command_script.h"
#include "rules/implicit_search.h"
#include "rules/search_path.h"

namespace {

// A --debug line: indented by `depth`, flushed at once.
void debug_line(unsigned depth, const char* fmt, ...) TAV_PRINTF(2, 3);
void debug_line(unsigned depth, const char* fmt, ...) {
  if (!switches.debug) return;
  print_indent(depth);
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

// The time of a file: the cached one, else looked up now.
file_time time_of(file_node* f, bool search) {
  return f->modified_time != not_looked_up ? f->modified_time : target_time(f, search);
}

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

int update_entry(file_node* f, unsigned depth);

// Unlinks the dependency at *link that closes a loop back to `dependent`.
void drop_circular(dep_link** link, const file_node* dependent) {
  dep_link* gone = *link;
  report_error("Circular %s <- %s dependency dropped.", dependent->name.c_str(),
               gone->dep_file->name.c_str());
  *link = gone->next;
  delete gone;
}

// Updates a dependency of a file whose time is `dependent_time`; sets
// `must_remake` when the dependency is missing or newer. An intermediate
// file is only looked through: its own dependencies are checked against the
// dependent's time, and it is made only when the dependent must be.
int check_dependency(file_node* f, unsigned depth, file_time dependent_time, bool& must_remake) {
  ++depth;
  int status = 0;
  f->being_updated = true;
  if (!f->is_intermediate) {
    status = update_file(f, depth);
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
      l->dep_file = live_file(l->dep_file);
      if (status != 0 && !switches.keep_going) break;
      if (any_entry_busy(l->dep_file)) f->command_state = cs_deps_busy;
      link = &l->next;
    }
  }
  f->being_updated = false;
  return status;
}

// The time a dependency had when this check of its dependent began: `dt`,
// the time just taken, on the first look. Under -j a check whose
// dependencies were still being made is taken up again in a later pass, when
// their new times are all that a fresh look would see.
file_time first_time(dep_link* l, file_time dt) {
  if (l->first_seen == not_looked_up) l->first_seen = dt;
  return l->first_seen;
}

// The first pass: every dependency brought up to date, each link's flags
// marking whether that changed its time.
int update_dependencies(file_node* f, unsigned depth, file_time tt, bool& remake_needed,
                        bool& deps_busy) {
  int status = 0;
  dep_link** link = &f->dependencies;
  while (*link) {
    dep_link* l = *link;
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
    status = worse_status(status, check_dependency(d, depth, tt, remake_needed));
    d = l->dep_file = live_file(l->dep_file);
    deps_busy |= any_entry_busy(d);
    if (status != 0 && !switches.keep_going) break;
    if (!deps_busy) l->remade = time_of(d, true) != first_time(l, dt);
    l->dep_file = live_file(l->dep_file);
    link = &l->next;
  }
  return status;
}

// The second pass, when the file must be remade: the intermediate files the
// first pass only looked through are made now.
int update_intermediates(file_node* f, unsigned depth, bool& deps_busy) {
  int status = 0;
  for (dep_link* l = f->dependencies; l; l = l->next) {
    file_node* d = l->dep_file = live_file(l->dep_file);
    if (!d->is_intermediate) continue;
    file_time dt = time_of(d, true);
    d = l->dep_file = live_file(l->dep_file);
    first_time(l, dt);
    d->parent_file = f;
    status = worse_status(status, update_file(d, depth));
    d = l->dep_file = live_file(l->dep_file);
    deps_busy |= any_entry_busy(d);
    if (status != 0 && !switches.keep_going) break;
    if (!deps_busy)
      l->remade = (f->is_phony && f->commands) || time_of(d, true) != first_time(l, dt);
    l->dep_file = live_file(l->dep_file);
  }
  return status;
}

// The decision pass: marks the dependencies newer than the target and tells
// whether any of them changed during the run.
bool mark_newer_dependencies(file_node* f, unsigned depth, file_time tt, bool target_missing,
                             bool& remake_needed) {
  bool any_dep_remade = false;
  for (dep_link* l = f->dependencies; l; l = l->next) {
    file_time dt = time_of(l->dep_file, true);
    file_node* d = l->dep_file = live_file(l->dep_file);
    if (dt == missing && !d->is_intermediate) remake_needed = true;
    any_dep_remade |= l->remade || l->newer;
    if (target_missing || dt > tt) l->newer = true;
    if (!target_missing) {
      std::string name(dep_link_name(l));
      if (dt == missing)
        debug_line(depth, "Dependency `%s' does not exist.\n", name.c_str());
      else
        debug_line(depth, "Dependency `%s' is %s than dependent `%s'.\n", name.c_str(),
                   l->remade || l->newer ? "newer" : "older", f->name.c_str());
    }
  }
  return any_dep_remade;
}

void remake_target(file_node* f);

int update_entry(file_node* f, unsigned depth) {
  debug_line(depth, "Considering target file `%s'.\n", f->name.c_str());
  if (f->was_updated) {
    if (f->update_status > 0) {
      debug_line(depth, "Recently tried and failed to update file `%s'.\n", f->name.c_str());
      return f->update_status;
    }
    debug_line(depth, "File `%s' was considered already.\n", f->name.c_str());
    return 0;
  }
  switch (f->command_state) {
    case cs_idle:
    case cs_deps_busy:
      break;
    case cs_busy:
      debug_line(depth, "Still updating file `%s'.\n", f->name.c_str());
      return 0;
    case cs_finished:
      debug_line(depth, "Finished updating file `%s'.\n", f->name.c_str());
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
  bool target_missing = tt == missing;
  if (target_missing) debug_line(depth, "File `%s' does not exist.\n", f->name.c_str());
  bool remake_needed = target_missing;

  if (awaits_implicit_search(*f)) {
    bool found = find_implicit_rule(f, depth);
    f = live_file(f);
    debug_line(depth,
               found ? "Found an implicit rule for `%s'.\n" : "No implicit rule found for `%s'.\n",
               f->name.c_str());
    f->implicit_searched = true;
  }
  file_node* dot_default = file_table.dot_default_file;
  if (!f->commands && !f->described_as_target && dot_default && dot_default->commands) {
    debug_line(depth, "Using default commands for `%s'.\n", f->name.c_str());
    f->commands = dot_default->commands;
  }

  bool deps_busy = false;
  int status = update_dependencies(f, depth, tt, remake_needed, deps_busy);
  if (remake_needed && (status == 0 || switches.keep_going))
    status = worse_status(status, update_intermediates(f, depth, deps_busy));

  f->being_updated = false;
  debug_line(depth, "Finished dependencies of target file `%s'.\n", f->name.c_str());

  if (deps_busy) {
    f->command_state = cs_deps_busy;
    debug_line(depth - 1, "The dependencies of `%s' are being made.\n", f->name.c_str());
    return 0;
  }
  if (status != 0) {
    f->command_state = cs_finished;
    f->update_status = short(status);
    f->was_updated = true;
    --depth;
    debug_line(depth, "Giving up on target file `%s'.\n", f->name.c_str());
    if (depth == 0 && switches.keep_going && !switches.just_print && !switches.question)
      report_error("Target `%s' not remade because of errors.", f->name.c_str());
    return status;
  }

  f->command_state = cs_idle;
  bool any_dep_remade = mark_newer_dependencies(f, depth, tt, target_missing, remake_needed);

  --depth;
  if (f->first_double_colon && !f->dependencies) {
    remake_needed = true;
    debug_line(depth, "Target `%s' is double-colon and has no dependencies.\n", f->name.c_str());
  } else if (!target_missing && f->described_as_target && !any_dep_remade && !f->commands) {
    remake_needed = false;
    debug_line(depth, "No commands for `%s' and no dependencies actually changed.\n",
               f->name.c_str());
  }

  if (!remake_needed) {
    debug_line(depth, "No need to remake target `%s'.\n", f->name.c_str());
    f->command_state = cs_finished;
    f->update_status = us_success;
    f->was_updated = true;
    return 0;
  }

  debug_line(depth, "Must remake target `%s'.\n", f->name.c_str());
  remake_target(f);
  f = live_file(f);
  if (f->command_state != cs_finished) {
    // The other targets of the same commands are being made too: a file
    // that needs one of them waits for these commands (finish_target
    // finishes them) rather than running them a second time at once.
    for (dep_link* d = f->also_makes; d; d = d->next) {
      file_node* m = d->dep_file = live_file(d->dep_file);
      if (m->command_state != cs_finished) m->command_state = cs_busy;
    }
    debug_line(depth, "Commands of `%s' are being run.\n", f->name.c_str());
    return 0;
  }
  switch (f->update_status) {
    case us_success:
      debug_line(depth, "Successfully remade target file `%s'.\n", f->name.c_str());
      break;
    case us_failed:
      debug_line(depth, "Failed to remake target file `%s'.\n", f->name.c_str());
      break;
    case us_not_started:
      // A failure like any other; the status tells the driver which.
      debug_line(depth, "Failed to remake target file `%s': a command could not be started.\n",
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

void remake_target(file_node* f) {
  if (!f->commands) {
    if (f->is_phony || f->described_as_target) {
      f->update_status = us_success;
    } else if (switches.keep_going || f->missing_ok) {
      if (!f->missing_ok) report_error("*** %s `%s'.", "No rule to make target", f->name.c_str());
      f->update_status = us_failed;
    } else {
      report_fatal("%s `%s'", "No rule to make target", f->name.c_str());
    }
    finish_target(f);
    return;
  }
  split_script(f->commands);
  if (switches.touch && !f->commands->any_recursive) {
    finish_target(f);
    return;
  }
  run_script(f);
}

// Whether --touch leaves the file alone: its script is recursive through
// and through, so running it was the update.
bool all_lines_recursive(const command_script* script) {
  if (!script || !script->any_recursive) return false;
  for (unsigned char flags : script->line_flags)
    if (!(flags & line_recursive)) return false;
  return true;
}

// The switches that makefile mode changes per makefile.
struct goal_switches {
  int touch, question, just_print, jobs;
};

goal_switches saved_switches() {
  return {switches.touch, switches.question, switches.just_print, switches.jobs};
}

void restore_switches(const goal_switches& s, bool with_jobs) {
  switches.touch = s.touch;
  switches.question = s.question;
  switches.just_print = s.just_print;
  if (with_jobs) switches.jobs = s.jobs;
}

void report_goal_done(file_node* goal) {
  if (switches.silent || switches.question) return;
  if (goal->is_phony || !goal->commands)
    report_progress("Nothing to be done for `%s'.", goal->name.c_str());
  else
    report_progress("`%s' is up to date.", goal->name.c_str());
  std::fflush(stdout);
}

}  // namespace

update_result update_goals(dep_link* goals, bool makefiles) {
  goal_switches saved = saved_switches();
  int status = -1;
  // A goal not finished yet, with the count of command lines started on
  // its behalf (none started: "Nothing to be done").
  struct pending_goal {
    file_node* file;
    unsigned lines_started = 0;
  };
  std::list<pending_goal> list;
  for (const dep_link* g = goals; g; g = g->next) list.push_back({g->dep_file});
  if (makefiles) switches.jobs = 1;

  while (!list.empty()) {
    check_fatal_signal();
    start_waiting_children();
    reap_children(true, false);
    for (auto g = list.begin(); g != list.end();) {
      g->file = live_file(g->file);
      bool entry_pending = false, end_pass = false, gave_up = false;
      for (file_node* e = first_entry(g->file); e; e = e->next_double_colon) {
        file_time t0 = time_of(e, !makefiles);
        e = live_file(e);
        if (makefiles) {
          if (e->from_command_line)
            restore_switches(saved, false);
          else
            switches.touch = switches.question = switches.just_print = 0;
        }
        goal_line_count = &g->lines_started;
        int x = update_file(e, makefiles ? 1 : 0);
        goal_line_count = nullptr;
        e = live_file(e);
        if ((x != 0 || e->was_updated) && status < 1) {
          if (e->update_status != us_success) {
            status = e->update_status;
            end_pass = !switches.keep_going && !switches.question && !makefiles;
          } else if (time_of(e, !makefiles) != t0) {
            e = live_file(e);
            if (!(makefiles && (switches.just_print || switches.question))) status = 0;
            if (makefiles && e->missing_ok) end_pass = true;
          }
        }
        entry_pending |= !e->was_updated;
        if (end_pass) break;
        // Without -k a failed entry stops the update of the later ones
        // (update_file returns at once), so they would stay pending on every
        // pass: under -q, or for makefiles, where the failure does not end
        // the pass, the run would never end. The goal is done with.
        if (x != 0 && !switches.keep_going) {
          gave_up = true;
          break;
        }
      }
      if (end_pass || !entry_pending || gave_up) {
        file_node* goal = live_file(g->file);
        if (!makefiles && goal->update_status == us_success && g->lines_started == 0)
          report_goal_done(goal);
        forget_goal_line_count(&g->lines_started);
        g = list.erase(g);
        if (end_pass) break;
      } else {
        ++g;
      }
    }
  }

  if (makefiles) restore_switches(saved, true);
  return update_result(status);
}

int update_file(file_node* file, unsigned depth) {
  int status = 0;
  for (file_node* e = first_entry(file); e; e = e->next_double_colon) {
    status = worse_status(status, update_entry(e, depth));
    e = live_file(e);
    if (status != 0 && !switches.keep_going) return status;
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

void finish_target(file_node* f) {
  f->command_state = cs_finished;
  f->was_updated = true;
  // A file whose command failed, or could not start, is not touched: that
  // would report the failure as a success.
  if (switches.touch && f->update_status != us_failed && f->update_status != us_not_started &&
      !all_lines_recursive(f->commands)) {
    // Under --question nothing changes: a file whose commands would have
    // been touched into date is out of date.
    if (!switches.question)
      f->update_status = f->is_phony ? short(us_success) : short(touch_target(f));
    else if (f->commands)
      f->update_status = us_failed;
  }
  // What the commands or the touch made or deleted is what later existence
  // checks and wildcards must see.
  bool disk_changed = !switches.just_print && !switches.question;
  if (disk_changed && !f->is_phony) refresh_cached_name(f->name);
  if (!f->is_phony) {
    file_time t = not_looked_up;
    if (switches.just_print || switches.question || (f->described_as_target && !f->commands))
      t = newest;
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

int touch_target(file_node* f) {
  if (!switches.silent) {
    std::printf("touch %s\n", f->name.c_str());
    std::fflush(stdout);
  }
  if (switches.just_print) return us_success;  // shown, not done
  const char* failed_step = nullptr;
  if (!platform::touch_file(f->name, failed_step)) {
    report_system_error(format_text("touch: %s: ", failed_step).c_str(), f->name.c_str());
    return us_failed;
  }
  note_files_changed();
  return us_success;
}

file_time stat_time(const std::string& path) {
  file_status st = host().stat_path(path);
  return st.exists ? st.modified : missing;
}

file_time target_time(file_node* f, bool search) {
  file_time t = stat_time(f->name);
  if (t == missing && search) {
    std::string name = f->name;
    file_time found_time = not_looked_up;
    bool found = find_in_search_paths(name, &found_time);
    if (!found && name.size() >= 2 && name[0] == '-' && name[1] == 'l')
      found = find_library(name, &found_time);
    if (found) {
      if (found_time != not_looked_up) f->modified_time = found_time;
      f = live_file(move_file_name(f, name));
      return f->modified_time != not_looked_up ? f->modified_time : target_time(f, true);
    }
  }
  for (file_node* e = first_entry(f); e; e = e->next_double_colon) e->modified_time = t;
  return t;
}

bool find_library(std::string& name, file_time* time) {
  static const char* const library_directories[] = {"/lib", "/usr/lib", "./lib"};
  std::string library = name.substr(2);
  std::string archive = "lib" + library + ".a";
  auto take = [&](const std::string& path) {
    file_time t = stat_time(path);
    if (t == missing) return false;
    name = path;
    if (time) *time = t;
    return true;
  };
  if (take(archive)) return true;
  std::string searched = archive;
  if (find_in_search_paths(searched, time)) {
    name = searched;
    return true;
  }
  for (const char* dir : library_directories)
    if (take(join3(dir, "/", archive))) return true;
  return false;
}
