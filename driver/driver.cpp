#include "driver/driver.h"
#include "base/fatal_signal.h"
#include "base/run_end.h"
#include "base/run_identity.h"
#include "base/temp_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rules/builtin_rules.h"
#include "base/memory.h"
#include "base/messages.h"
#include "driver/overrides.h"
#include "base/platform/host.h"
#include "driver/printout.h"
#include "base/signal_names.h"
#include "driver/switches.h"
#include "base/text_utils.h"
#include "language/command_script.h"
#include "exec/dos/launch.h"
#include "exec/command_runner.h"
#include "exec/job_server.h"
#include "exec/update_engine.h"
#include "exec/shell_runner.h"
#include "language/file_table.h"
#include "reader/reader.h"
#include "language/tilde.h"
#include "language/variables.h"
#include "base/dir_cache.h"
#include "base/stat_ahead.h"
#include "exec/target_files.h"
#include "rules/pattern_rules.h"
#include "rules/search_path.h"

namespace driver {

using run_identity::nesting_level;
using run_identity::program_label;
bool has_entry_directory = false;
std::string entry_directory;
bool has_work_directory = false;
std::string work_directory;
dep_link* goal_list = nullptr;

namespace {

// The driver's own working data; it lives until the process ends.
struct run_data {
  bool terminating = false;  // re-entry guard of terminate_program
  // Set once a restart has printed the data base and the "Leaving" line, so
  // that a fatal error on the way to the restart does not print them again.
  bool frame_closed = false;
  bool has_start_directory = false;
  std::string start_directory;
  dep_link* makefiles_read = nullptr;
  std::vector<file_time> makefile_times;
  std::vector<stdin_file_argument> stdin_arguments;
  // Copies a restart named, until the switches show which this run reads.
  std::vector<std::string> handed_over;
  std::vector<char*> argv;                   // the (normalised) argument vector
  unsigned restarts = 0;                     // restarts before this process
  // The worst status of a makefile whose commands failed or could not start
  // (the run goes on): the run cannot end better than that.
  int makefile_failure = 0;
  // The commands of every update run through it.
  host_command_runner runner;
  // The job-token pool the run serves or joined (inactive when none).
  job_server tokens;
  // What MAKEFLAGS in the environment said of a pool: none, one that could
  // be joined (and was, at start-up), or one that cannot be used.
  bool pool_offered = false;
  bool pool_unusable = false;
  int jobs_from_makeflags = 1;
  // The update under way (for the makefiles, then for the goals): its jobs
  // are the ones the end of the run waits for and an interrupt stops.
  std::unique_ptr<update_engine> engine;
};
run_data run_state;

// The switches as an update reads them.
update_options options_for_update(bool makefiles) {
  update_options o;
  o.mode = {switches.just_print != 0, switches.question != 0, switches.touch != 0};
  job_options& j = o.job;
  j.jobs = unsigned(switches.jobs);
  j.load_average = switches.load_average;
  j.keep_going = switches.keep_going;
  j.ignore_errors = switches.ignore_errors;
  j.silent = switches.silent;
  j.debug = switches.debug;
  j.delete_on_error = find_file(".DELETE_ON_ERROR") != nullptr;
  if (run_state.tokens.active()) j.tokens = &run_state.tokens;
  j.group_output = switches.group_output < 0 ? switches.jobs != 1 : switches.group_output != 0;
  o.makefiles = makefiles;
  return o;
}

// A new update, numbering its jobs on from the one before it.
update_result run_update(dep_link* goals, bool makefiles) {
  unsigned long first_id = run_state.engine ? run_state.engine->next_process_id() : 1;
  run_state.engine.reset();
  run_state.engine =
      std::make_unique<update_engine>(options_for_update(makefiles), run_state.runner, first_id);
  update_result result = run_state.engine->update_goals(goals);
  if (result == update_result::stopped) terminate_program(2);
  return result;
}

// argv[0] normalised, with ".exe" cut from the label (and so from argv[0]).
void settle_program_name(char** argv) {
  static std::string first;
  if (!argv[0] || !*argv[0]) {
    program_label = "make";
    first.clear();
    argv[0] = first.data();
    return;
  }
  first = canonical_path(argv[0]);
  size_t slash = first.rfind('/');
  std::string label = slash == std::string::npos ? first : first.substr(slash + 1);
  if (label.size() > 4 && label.compare(label.size() - 4, 4, ".exe") == 0) {
    label.resize(label.size() - 4);
    first.resize(first.size() - 4);
  }
  program_label = label;
  argv[0] = first.data();
}

// Every entry but SHELL: that is the user's login shell, which may not read
// the commands of a makefile at all; the variable comes from the makefile,
// the command line or the built-in default, and children get the
// environment's entry as it was (make_child_environment).
void import_environment() {
  char** env = platform::environment();
  for (char** e = env; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    std::string_view name(*e, size_t(eq - *e));
    if (name == "SHELL") continue;
    variable_record* v = set_variable(name, eq + 1, origin_environment, true);
    v->export_mode = export_always;
    ++global_variables_generation;
  }
}

void enter_operands() {
  std::string overrides;
  for (unsigned i = 1; i < operand_list.count(); ++i) {
    const char* arg = operand_list.items[i];
    if (!*arg) continue;
    if (parse_assignment(nullptr, 0, arg, origin_command_line)) {
      append_override(overrides, arg);
      continue;
    }
    file_node* f = enter_goal_file(arg);
    f->from_command_line = true;
    dep_link* d = new dep_link;
    d->dep_file = f;
    dep_link** tail = &goal_list;
    while (*tail) tail = &(*tail)->next;
    *tail = d;
  }
  if (!overrides.empty()) {
    overrides.pop_back();  // the last separating space
    set_variable("MAKEOVERRIDES", overrides, origin_default, false);
  }
}

void change_directories() {
  if (!switches.directory) return;
  for (const char* dir : switches.directory->items) {
    std::string expanded;
    std::string target = expand_tilde(dir, expanded) ? expanded : std::string(dir);
    if (!host().change_directory(target)) report_fatal_system_error(target.c_str());
  }
}

void read_nesting_level() {
  nesting_level = 0;
  variable_record* v = find_variable("MAKELEVEL");
  if (!v || v->value.empty() || v->value[0] == '-') return;
  unsigned level = 0;
  for (char c : v->value) {
    if (c < '0' || c > '9') break;
    level = level * 10 + unsigned(c - '0');
  }
  nesting_level = level;
}

// Writes all of `text`; false on a failed or short write.
bool write_fully(int fd, const char* text, size_t size) {
  while (size > 0) {
    long n = platform::write_some(fd, text, size);
    if (n < 0 && errno == EINTR) {
      check_fatal_signal();
      continue;
    }
    if (n <= 0) return false;
    text += n;
    size -= size_t(n);
  }
  return true;
}

// Each "-f -" reads standard input through a file of its own, made with
// mkstemp in TMPDIR (or /tmp) and deleted at the end of the run (kept
// across a restart, which reads it again by name).
void copy_stdin_makefiles() {
  if (!switches.file) return;
  for (const char*& name : switches.file->items) {
    if (std::strcmp(name, "-") != 0) continue;
    const char* tmpdir = platform::get_env("TMPDIR");
    std::string path = join3(tmpdir && *tmpdir ? tmpdir : "/tmp", "/", "makeXXXXXX");
    int fd = platform::make_temp_file(path);
    if (fd < 0) report_fatal_system_error("fopen (temporary file)");
    add_temp_file(path);
    char buf[2048];
    bool ends_line = true;  // nothing copied, or the copy ends in a newline
    for (;;) {
      // A slow standard input is where an interrupt most likely finds the
      // run before any command: act on it here rather than read on.
      check_fatal_signal();
      long n = platform::read_some(0, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (!write_fully(fd, buf, size_t(n))) report_fatal_system_error("fwrite (temporary file)");
      ends_line = buf[n - 1] == '\n';
    }
    // Input without a final newline would otherwise run into the added rule.
    std::string tail = (ends_line ? "" : "\n") + path + ":;\n";
    if (!write_fully(fd, tail.data(), tail.size()))
      report_fatal_system_error("fwrite (temporary file)");
    platform::close_descriptor(fd);
    run_state.stdin_arguments.push_back({name, path});
    name = strdup_or_die(path.c_str());
    file_node* f = add_file(name);
    f->was_updated = true;
    f->update_status = 0;
    f->command_state = cs_finished;
    f->is_intermediate = true;
    f->missing_ok = true;
  }
}

// A restart keeps the standard-input copies; this entry tells the new process
// to delete them at the end of the run. It is taken out of the environment at
// once so that no command or sub-make inherits it.
constexpr const char stdin_copies_entry[] = "_TAVMAKE_STDIN_MAKEFILES";
constexpr char stdin_copies_separator = '\x1f';

void take_over_stdin_makefiles() {
  const char* list = platform::get_env(stdin_copies_entry);
  if (!list) return;
  std::string_view rest = list;
  while (!rest.empty()) {
    size_t cut = rest.find(stdin_copies_separator);
    std::string_view one = rest.substr(0, cut);
    if (!one.empty()) run_state.handed_over.emplace_back(one);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  platform::unset_env(stdin_copies_entry);
}

// Only a copy that this run also reads by name is one that a restart handed
// over: the entry alone must not be able to delete an arbitrary file.
void keep_named_stdin_makefiles() {
  for (std::string& path : run_state.handed_over)
    if (switches.file)
      for (const char* name : switches.file->items)
        if (path == name) {
          add_temp_file(std::move(path));
          break;
        }
  run_state.handed_over.clear();
}

void keep_stdin_makefiles_across_restart() {
  if (temp_files().empty()) return;
  std::string list;
  for (const std::string& path : temp_files()) {
    if (file_node* f = find_file(path)) f->is_intermediate = false;
    if (!list.empty()) list += stdin_copies_separator;
    list += path;
  }
  platform::set_env(stdin_copies_entry, list.c_str());
}

// A makefile that is remade on every run would restart without end. The
// number of restarts so far travels to the new process in this entry (taken
// out of the environment at once, so sub-makes count their own), and a run
// that would restart once more than the limit stops instead.
constexpr const char restarts_entry[] = "_TAVMAKE_RESTARTS";
constexpr unsigned restart_limit = 20;

void take_over_restart_count() {
  const char* count = platform::get_env(restarts_entry);
  if (!count) return;
  run_state.restarts = unsigned(std::strtoul(count, nullptr, 10));
  platform::unset_env(restarts_entry);
}

// The stored time of a makefile, or its current time on disk when unchecked.
file_time makefile_time(file_node* f) {
  if (f->modified_time != not_looked_up) return f->modified_time;
  file_status st = host().stat_path(f->name);
  return st.exists ? st.modified : missing;
}

[[noreturn]] void re_execute() {
  if (run_state.restarts >= restart_limit)
    report_fatal("Makefiles were remade on each of %u restarts; not restarting again",
                 restart_limit);
  platform::set_env(restarts_entry, std::to_string(run_state.restarts + 1).c_str());
  run_state.tokens.prepare_restart();
  keep_stdin_makefiles_across_restart();
  delete_intermediates(false);
  if (switches.print_data_base) dump_data_base();
  if (switches.print_directory) announce_directory(false);
  run_state.frame_closed = true;

  std::vector<char*>& args = run_state.argv;
  point_file_arguments_at_copies(args, run_state.stdin_arguments);
  if (switches.directory) {
    if (!run_state.has_start_directory ||
        !host().change_directory(run_state.start_directory)) {
      if (run_state.has_start_directory) report_system_error("chdir", "");
      report_fatal("Couldn't change back to original directory.");
    }
  }
  char** env = platform::environment();
  for (char** e = env; e && *e; ++e) {
    if (std::strncmp(*e, "MAKELEVEL=", 10) == 0) {
      *e = strdup_or_die(format_text("MAKELEVEL=%u", nesting_level).c_str());
      break;
    }
  }
  if (switches.debug) {
    std::fputs("Re-executing:", stdout);
    for (char** a = args.data(); *a; ++a) std::printf(" %s", *a);
    std::fputc('\n', stdout);
  }
  check_fatal_signal();
  std::fflush(stdout);
  std::fflush(stderr);
  replace_process(args.data(), env);
}

void remake_makefiles() {
  if (!run_state.makefiles_read) return;
  if (switches.debug) std::fputs("Updating makefiles....\n", stdout);
  dep_link** link = &run_state.makefiles_read;
  while (*link) {
    file_node* f = (*link)->dep_file;
    bool loops = false;
    if (f->first_double_colon) {
      for (file_node* e = f->first_double_colon; e; e = e->next_double_colon)
        if (!e->dependencies && e->commands) {
          if (switches.debug)
            std::printf("Makefile `%s' might loop; not remaking it.\n", e->name.c_str());
          loops = true;
          break;
        }
    }
    if (loops) {
      dep_link* gone = *link;
      *link = gone->next;
      delete gone;
      continue;
    }
    run_state.makefile_times.push_back(makefile_time(f));
    link = &(*link)->next;
  }
  publish_makeflags(true, true);
  switch (run_update(run_state.makefiles_read, true)) {
    case update_result::nothing_to_do:
      return;
    case update_result::remade:
      re_execute();
    // A makefile whose commands could not start failed like any other.
    case update_result::failed:
    case update_result::not_started:
      break;
    default:
      internal_error("update_goals gave an unexpected status while remaking makefiles");
  }
  bool remade = false, failed = false;
  size_t i = 0;
  while (dep_link* d = run_state.makefiles_read) {
    run_state.makefiles_read = d->next;
    file_node* f = d->dep_file;
    file_time before = i < run_state.makefile_times.size() ? run_state.makefile_times[i] : 0;
    ++i;
    std::string shown(d->dep_name.empty() ? std::string_view(f->name) : d->dep_name.view());
    if (f->was_updated && f->update_status == us_success) {
      if (makefile_time(f) != before) remade = true;
    } else if (f->was_updated && !(d->makefile_bits & makefile_optional)) {
      run_state.makefile_failure = std::max(run_state.makefile_failure, int(f->update_status));
      report_error("Failed to remake makefile `%s'.", f->name.c_str());
      file_time now = makefile_time(f);
      if (now != missing && now != before) remade = true;
    } else if (f->was_updated && f->commands) {
      // An optional one whose commands failed.
      run_state.makefile_failure = std::max(run_state.makefile_failure, int(f->update_status));
    } else if (!f->was_updated && !(d->makefile_bits & makefile_optional)) {
      if (d->makefile_bits & makefile_included) {
        report_error("Included makefile `%s' was not found.", shown.c_str());
      } else {
        report_error("Makefile `%s' was not found", shown.c_str());
        failed = true;
      }
    }
    delete d;
  }
  if (remade) re_execute();
  if (failed) terminate_program(2);
}

// The end of a run that serves the pool: every token it handed out should
// be back.
void close_job_server() {
  if (!run_state.tokens.serving()) return;
  unsigned lost = run_state.tokens.close_pool();
  if (lost > 0 && switches.debug)
    std::printf("Job server: %u job token%s did not come back.\n", lost, lost == 1 ? "" : "s");
}

// A pool named in MAKEFLAGS is looked at before anything else opens a
// descriptor: inherited descriptors that were closed on the way here (the
// command running this make was not a sub-make line) must not be mistaken
// for files opened meanwhile under the same numbers.
void look_for_job_server() {
  const char* makeflags = platform::get_env("MAKEFLAGS");
  if (!makeflags) return;
  bool malformed = false;
  token_auth auth = find_token_auth(makeflags, malformed);
  if (auth.kind == token_auth::form::none && !malformed) return;
  run_state.pool_offered = true;
  run_state.pool_unusable = !run_state.tokens.join(auth);
}

// Once the makefiles are read (they may set -j in MAKEFLAGS): joins the
// pool offered from above, or serves one for -j N.
void settle_job_server() {
  if (run_state.pool_offered) {
    if (switches.jobs != run_state.jobs_from_makeflags) {
      // The command line gave a -j of its own: that limit is this make's.
      run_state.tokens.leave();
    } else if (run_state.pool_unusable) {
      if (switches.jobs != 1)
        report_error("warning: the job server is not available: running with -j1");
      switches.jobs = 1;
      return;
    } else {
      return;
    }
  }
  if (switches.jobs <= 1) return;
  job_server::pool_form form = job_server::pool_form::fifo;
  if (switches.jobserver_style) {
    std::string_view style = switches.jobserver_style->items.back();
    if (style == "pipe")
      form = job_server::pool_form::pipe;
    else if (style != "fifo")
      report_fatal("unknown job server style `%s' (fifo or pipe)", std::string(style).c_str());
  }
  run_state.tokens.serve(unsigned(switches.jobs), form);
}

[[noreturn]] void update_the_goals(bool read_any) {
  publish_makeflags(true, false);
  if (!goal_list && file_table.default_goal) {
    goal_list = new dep_link;
    goal_list->dep_file = file_table.default_goal;
  }
  if (!goal_list) {
    if (!read_any) report_fatal("No targets specified and no makefile found");
    report_fatal("No targets");
  }
  if (switches.debug) std::fputs("Updating goal targets....\n", stdout);
  int status = 0;
  switch (run_update(goal_list, false)) {
    case update_result::nothing_to_do:
    case update_result::remade:
      break;
    case update_result::failed:
      status = 1;
      break;
    case update_result::not_started:
      status = 2;
      break;
    default:
      internal_error("update_goals gave an unexpected status");
  }
  terminate_program(std::max(status, run_state.makefile_failure));
}

// Whether any makefile of the chain could be opened and read (the reader
// counts the ones it opened; a file's status afterwards cannot tell, as a
// pipe or a since-deleted file shows).
bool any_makefile_read(dep_link* chain) { return chain && any_makefile_opened(); }

}  // namespace

void point_file_arguments_at_copies(std::vector<char*>& args,
                                    const std::vector<stdin_file_argument>& copies) {
  std::less<const char*> before;
  for (const stdin_file_argument& c : copies) {
    for (size_t i = 1; i < args.size() && args[i]; ++i) {
      const char* arg = args[i];
      if (c.given == arg) {
        args[i] = strdup_or_die(c.copy.c_str());
        break;
      }
      if (before(arg, c.given) && before(c.given, arg + std::strlen(arg))) {
        std::string joined(arg, size_t(c.given - arg));
        args[i] = strdup_or_die((joined + c.copy).c_str());
        break;
      }
    }
  }
}

void remove_stdin_makefiles() { remove_temp_files(); }

file_node* enter_goal_file(std::string_view name) {
  std::string expanded;
  std::string text = expand_tilde(name, expanded) ? expanded : std::string(name);
  std::string_view stripped = strip_dot_slash(text);
  return add_file(stripped);
}

std::string job_server_auth_word() { return run_state.tokens.auth_word(); }

void terminate_program(int status) {
  check_fatal_signal();  // an interrupted run ends as one, whatever else ended it
  if (!run_state.terminating) {
    run_state.terminating = true;
    if (switches.version) show_version();
    // Every pass of a failing end is in error mode: another command failing
    // meanwhile must not end the run while jobs still run (the message is
    // given once).
    // A command failing then ends the run at once when it was not ending
    // after a failure already.
    if (run_state.engine && run_state.engine->finish_running_jobs(status != 0))
      terminate_program(2);
    close_job_server();
    delete_intermediates(false);
    if (!run_state.frame_closed) {
      if (switches.print_data_base) dump_data_base();
      if (switches.print_directory) announce_directory(false);
    }
  }
  // Also when a fatal error cut the clean-up above short.
  remove_stdin_makefiles();
  check_fatal_signal();  // one that arrived during the clean-up
  if (has_entry_directory) host().change_directory(entry_directory);
  // Output that never arrived (a full disk, a closed descriptor) is no
  // success.
  if (int error = platform::close_standard_output()) {
    report_error("write error: %s", error_text(error));
    status = 2;
  }
  platform::end_process(status);
}

namespace {

// The directory as the host reports it, kept for the way out, and
// normalised for the Entering/Leaving lines. Empty when it cannot be read.
std::string read_start_directory() {
  std::string cwd;
  if (!host().current_directory(cwd)) {
    report_system_error("getcwd: ", "");
    return std::string();
  }
  has_entry_directory = true;
  entry_directory = cwd;
  cwd = canonical_path(cwd);
  run_state.has_start_directory = true;
  run_state.start_directory = cwd;
  return cwd;
}

// A relative argv[0] holding '/' becomes absolute, so $(MAKE)
// still names this program after a change of directory.
void make_program_path_absolute(char** argv, const std::string& cwd) {
  std::string_view first = argv[0];
  if (!run_state.has_start_directory || first.empty() || first[0] == '/' ||
      (first.size() > 1 && first[1] == ':') || first.find('/') == std::string_view::npos)
    return;
  static std::string absolute;
  absolute = join3(cwd, "/", first);
  argv[0] = absolute.data();
}

// Where the run works after every --directory change.
void settle_work_directory(const std::string& cwd) {
  if (!switches.directory) {
    has_work_directory = true;
    work_directory = cwd;
    return;
  }
  std::string now;
  has_work_directory = host().current_directory(now);
  if (has_work_directory)
    work_directory = canonical_path(now);
  else
    report_system_error("getcwd: ", "");
}

// CURDIR names the directory the run works in. A value from the
// environment (a parent's, or a stale one) never stands, even under -e; the
// command line's and a makefile's assignments do.
void define_curdir() {
  if (!has_work_directory || work_directory.empty()) return;
  if (variable_record* v = find_variable("CURDIR");
      v && (v->origin == origin_environment || v->origin == origin_environment_override))
    v->origin = origin_makefile;
  set_variable("CURDIR", work_directory, origin_makefile, false);
}

// --old-file names count as very old and done.
void enter_old_files() {
  if (switches.old_file)
    for (const char* name : switches.old_file->items) {
      file_node* f = enter_goal_file(name);
      f->modified_time = very_old;
      f->was_updated = true;
      f->update_status = 0;
      f->command_state = cs_finished;
    }
}

// --what-if names count as infinitely new. After a restart they apply to the
// goals only: the makefiles they made out of date were remade before it,
// and would otherwise be remade on every restart.
void enter_new_files(bool before_makefiles) {
  if (!switches.what_if || before_makefiles != (run_state.restarts == 0)) return;
  for (const char* name : switches.what_if->items) enter_goal_file(name)->modified_time = newest;
}

[[noreturn]] void end_run_in_order(int status) { terminate_program(status); }

// A recorded interrupt or termination: the children first, then what the
// run made for itself; the caller ends the process with status 3.
void act_on_fatal_signal(int sig) {
  if (run_state.engine) run_state.engine->stop_for_signal(sig);
  close_job_server();
  delete_intermediates(true);
  remove_temp_files();
  std::fflush(stdout);
  std::fputs("Abnormal program termination\n", stderr);
}

// Start-up, in its fixed order: everything before the first makefile is read.
void start_up(int argc, char** argv) {
  platform::occupy_standard_descriptors();
  install_memory_handler();
  goal_list = nullptr;
  recover_arguments(argc, argv);
  file_table.default_goal = nullptr;
  init_signal_names();
  set_run_end_action(end_run_in_order);
  set_fatal_signal_action(act_on_fatal_signal);
  install_fatal_signal_handlers();
  install_shell_runner();
  protect_temp_files_from_crashes();
  platform::line_buffer_stdout();

  run_state.argv.assign(argv, argv + argc);
  run_state.argv.push_back(nullptr);
  if (argc < 1) run_state.argv.insert(run_state.argv.begin(), nullptr);
  settle_program_name(run_state.argv.data());
  argv = run_state.argv.data();
  argc = int(run_state.argv.size() - 1);

  look_for_job_server();
  std::string cwd = read_start_directory();

  take_over_stdin_makefiles();
  take_over_restart_count();
  import_environment();
  parse_env_switches("MAKEFLAGS");
  run_state.jobs_from_makeflags = switches.jobs;
  parse_switches(argc, argv, false);
  keep_named_stdin_makefiles();
  if (switches.version || switches.print_data_base || switches.debug) show_version();
  if (switches.version) terminate_program(0);

  enter_operands();
  make_program_path_absolute(argv, cwd);
  set_variable("MAKE_COMMAND", argv[0], origin_default, false);
  set_variable("MAKE", "$(MAKE_COMMAND) $(MAKEOVERRIDES)", origin_default, true);

  change_directories();
  read_nesting_level();
  if (!switches.silent && (switches.directory || nesting_level > 0)) switches.print_directory = 1;
  if (switches.no_print_directory) switches.print_directory = 0;
  set_include_directories(switches.include_dir);
  settle_work_directory(cwd);
  define_curdir();
  if (switches.print_directory) announce_directory(true);

  copy_stdin_makefiles();

  install_builtin_suffixes();
  install_builtin_suffix_rules();
  install_builtin_variables();
  publish_makeflags(false, false);
  define_builtin_tool_variables();
  file_table.dot_default_file = add_file(".DEFAULT");
}

// Reading the makefiles and settling the rules; tells whether any makefile
// was read.
bool read_the_makefiles() {
  run_state.makefiles_read = load_makefiles(switches.file);
  bool read_any = any_makefile_read(run_state.makefiles_read);
  check_fatal_signal();

  parse_env_switches("MAKEFLAGS");
  publish_makeflags(true, false);
  if (find_file(".IGNORE")) switches.ignore_errors = 1;
  if (find_file(".SILENT")) switches.silent = 1;

  resolve_dependencies();
  convert_suffix_rules();
  install_builtin_pattern_rules();
  count_rule_limits();
  build_search_paths();
  enter_old_files();
  enter_new_files(true);
  return read_any;
}

// The implicit rule search asks whether files exist in the directories of
// the files it looks for rules for, those without commands; with rules to
// search, those directories are read on a thread of their own while the
// walk goes on. A directory only files with commands lie in is left alone,
// as the walk leaves it.
void read_named_directories_ahead() {
  if (!pattern_rules.rule_list_head) return;
  read_directories_ahead(directories_of_files(awaits_implicit_search));
}

// The walk asks the time of every file of the goals' graph, one status
// call each: worker threads make the calls ahead of it, while the makefiles
// are remade and the walk goes on.
void fetch_times_ahead() {
  dep_link default_goal;
  default_goal.dep_file = file_table.default_goal;
  const dep_link* goals = goal_list ? goal_list : default_goal.dep_file ? &default_goal : nullptr;
  unsigned workers = fetch_workers_for_this_host();
  if (!goals || workers == 0) return;
  list_times_the_walk_asks(goals);
  fetch_listed_times_ahead(workers);
}

}  // namespace

void run(int argc, char** argv) {
  start_up(argc, argv);
  bool read_any = read_the_makefiles();
  check_fatal_signal();
  settle_job_server();
  read_named_directories_ahead();
  fetch_times_ahead();
  remake_makefiles();
  check_fatal_signal();
  enter_new_files(false);
  update_the_goals(read_any);
}

}  // namespace driver
