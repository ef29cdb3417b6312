// Host services: everything TAV Make asks of the operating system goes
// through this one interface, so the logic above it has no platform code and
// tests can put an in-memory host with a controllable clock in its place.
//
// The POSIX implementation lives in posix_host.cpp; `host()` returns it unless
// a test installed another one with `set_host`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Modification and wall-clock times: nanoseconds since the epoch. The special
// values order below and above every real time.
using file_time = std::uint64_t;
inline constexpr file_time not_looked_up = 0;
inline constexpr file_time very_old = 1;
inline constexpr file_time newest = UINT64_MAX - 1;
inline constexpr file_time missing = UINT64_MAX;  // "does not exist"

// Clamps a host time into the range of real times [2, newest - 1].
file_time clamp_real_time(std::uint64_t ns);

// What a status call found; `error` holds errno when `exists` is false.
struct file_status {
  bool exists = false;
  bool is_directory = false;
  bool is_regular = false;
  bool is_executable = false;  // some execute bit set
  file_time modified = not_looked_up;
  file_time changed = not_looked_up;  // the last change of the status itself (ctime)
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  unsigned owner = 0;
  unsigned group = 0;
  unsigned mode = 0;
  std::uint64_t size = 0;  // in bytes
  int error = 0;
};

class host_services {
 public:
  virtual ~host_services() = default;

  // Status of a path, following links.
  virtual file_status stat_path(const std::string& path) = 0;
  // Names of a directory's entries as the system spells them; false (with
  // errno set) when the directory cannot be read.
  virtual bool read_directory(const std::string& path, std::vector<std::string>& names) = 0;
  // Current directory; false (errno set) on failure.
  virtual bool current_directory(std::string& out) = 0;
  virtual bool change_directory(const std::string& path) = 0;
  // Deletes a file; false with errno on failure.
  virtual bool remove_file(const std::string& path) = 0;
  virtual file_time now() = 0;
  // Opens a file for reading as text; nullptr with errno on failure.
  virtual std::FILE* open_for_reading(const std::string& path) = 0;
};

host_services& host();
// Installs another host (tests); nullptr restores the POSIX host.
void set_host(host_services* replacement);

namespace platform {

// The 24-character local-time text of a time given in whole seconds
// ("Tue Dec 22 05:59:19 2026"), without a line end.
std::string local_time_text(std::uint64_t seconds);

// Error text of an error number, as the host library words it.
const char* system_error_text(int error_number);

// The environment variable's value or nullptr.
const char* get_env(const char* name);
// The process environment array (editable before a restart).
char** environment();
// Adds or replaces an environment variable, or takes one out.
void set_env(const char* name, const char* value);
void unset_env(const char* name);

// The home directory of `user` in the user database (empty: the user the
// program runs as); false when the database has none.
bool home_directory(std::string_view user, std::string& out);

// Creates a unique file from `path_template` (ending in six 'X') with
// mkstemp; the template is filled in place. Returns the open descriptor or -1.
// With `close_on_exec` the descriptor is closed on exec from the start.
int make_temp_file(std::string& path_template, bool close_on_exec = false);

// A file without a name in `directory`, open for reading and writing and
// closed on exec, gone when closed; -1 where the host or its file system
// has no such files (then a named one, removed at once, does the same).
int open_unnamed_temp_file(const std::string& directory);

// As make_temp_file, then writes `contents` through the descriptor and
// closes it. 0, or the error number (the file is then gone).
int create_temp_file(std::string& path_template, std::string_view contents);

// Directory for temporary files: TMP, TEMP, TMPDIR, else "/tmp".
std::string temp_directory();

// One read or write on a descriptor: the byte count, or -1 with errno
// (EINTR when a signal arrived first).
long read_some(int fd, char* buffer, std::size_t size);
long write_some(int fd, const char* text, std::size_t size);
// Closes a descriptor; false when the close reports an error (a write the
// file system could only fail at the end).
bool close_descriptor(int fd);

// The next byte of a stream read by one thread only (EOF at the end or on
// an error).
inline int read_byte(std::FILE* file) { return getc_unlocked(file); }

// Wildcard expansion by the C library's rules ('*', '?', '[...]', '\'
// quoting), over names a `wildcard_source` gives instead of the file system.
class wildcard_source {
 public:
  virtual ~wildcard_source() = default;
  // Starts a walk over a directory's names; nullptr with errno when it
  // cannot be read.
  virtual void* open_walk(const char* directory) = 0;
  // The next name of the walk, nullptr at its end.
  virtual const char* next_name(void* walk) = 0;
  virtual void close_walk(void* walk) = 0;
  // The status of a path; false with errno when it does not exist.
  virtual bool status(const char* path, file_status& out) = 0;
};

enum class wildcard_result { expanded, failed, out_of_memory };

// Expands `pattern`; a pattern that matches nothing stands for itself.
// `names` receives the matches in sorted order when the result is `expanded`.
wildcard_result expand_wildcard(const char* pattern, wildcard_source& source,
                                std::vector<std::string>& names);

// Gives the file at `path` the current time as its modification time,
// creating it empty (mode 0666 before the umask) when it does not exist.
// On failure false, errno set and `failed_step` naming the call that failed
// ("open", "futimens").
bool touch_file(const std::string& path, const char*& failed_step);

// The host's one-minute load average; false when the host cannot say.
bool one_minute_load(double& load);

// Path of the running executable, or "" when the host cannot say.
std::string self_executable();

// Flushes both standard streams and ends the process without running
// destructors over the large tables.
[[noreturn]] void end_process(int status);

// Descriptors 0, 1 and 2 that are closed get /dev/null opened the wrong way
// round (read-only for output, write-only for input): using them fails as
// it would have, but no file the run opens can take their numbers and so
// receive its messages.
void occupy_standard_descriptors();

// Makes standard output line-buffered with a 512-byte buffer, through a
// stream that keeps the reason of its first failed write (the library's
// error flag alone keeps none).
void line_buffer_stdout();

// Flushes and closes standard output; 0 when everything written reached it,
// else the error number of the first write or of the close that failed.
int close_standard_output();

// Deletes a file from a signal handler (async-signal-safe); errors ignored.
void remove_file_at_once(const char* path);

// Has `cleanup` run (from a signal handler, on a stack of its own, so also
// after the stack ran out; it must be async-signal-safe) before a signal the
// run does not record ends the process: faults, SIGABRT, SIGPIPE, the
// resource limits and the other signals whose default is to end the process,
// and a sanitizer's fatal report. The signal then takes the course it would
// have taken. Ignores inherited from the parent stay.
void install_crash_cleanup(void (*cleanup)());

// Installs a handler for `sig` that only records it (sigaction without
// SA_RESTART, so blocking calls return EINTR). It stays installed, so a
// second signal only finds the first one recorded. An "ignore" inherited from
// the parent is kept.
void install_signal_recorder(int sig);
// The first signal a recorder caught, 0 when none.
int recorded_signal();
// Whether a recorder caught a signal since the last `acknowledge_signals`;
// a blocking `wait_for_child` returns EINTR while one has.
bool unacknowledged_signal();
void acknowledge_signals();

// Runs `work` on a thread of its own whose stack is `stack_bytes` large
// (reserved, committed only as it is used) and returns its result; the
// calling thread only waits. Both programs do all their work there, so the
// nesting guards can be set against a stack size the program chose rather
// than the one `ulimit -s` happened to give. When the address space is
// limited it tries half the size, down to 16 MB, and runs `work` directly
// only when no such thread can be made at all.
int run_on_large_stack(int (*work)(void*), void* argument, std::size_t stack_bytes);

// A thread for work that runs beside the thread that works (reading ahead
// what it will soon ask for). It takes no signals, so interrupts still reach
// the thread that works. False when no thread could be made: the caller then
// does without.
struct background_thread {
  std::uintptr_t handle = 0;
  bool running = false;
};
bool start_background_thread(void (*work)(void*), void* argument, background_thread& out);
// Waits for the thread to end (nothing when none runs).
void join_background_thread(background_thread& thread);
// How many processors this process may run on (at least one).
unsigned usable_processors();

// Processes. A child is started and the caller goes on: nothing here waits
// unless asked to.
//
// `spawn_process` starts the program at `path` (no search) with `argv` and
// `envp`; standard input is this process's own when `gets_stdin`, else
// /dev/null; standard output is the descriptor `out` (-1: shared) and
// standard error is shared; the signal mask is empty
// and caught signals are at their defaults (inherited ignores stay). Returns
// the host pid (> 0), or -errno when the program could not be started (the
// exec failure comes back from the child, as posix_spawn reports it).
// `err` (-1: shared) is standard error; the descriptors in `inherited` stay
// open in the child under their own numbers (every other one this process
// opened is close-on-exec).
long spawn_process(const char* path, char* const* argv, char* const* envp, bool gets_stdin,
                   int out = -1, int err = -1, const std::vector<int>* inherited = nullptr);
// The most bytes of argument and environment strings (with their pointers)
// a new program may be given.
std::size_t argument_space_limit();
// The most bytes one of those strings may have, its end included.
std::size_t argument_string_limit();
// Replaces the running program (execve); returns only on failure, with the
// error number.
int replace_image(const char* path, char* const* argv, char* const* envp);
// The same with the child's standard input and output taken from the
// descriptors `in` and `out` (each -1 for this process's own); the
// descriptors themselves need not stay open in the child.
long spawn_process_with(const char* path, char* const* argv, char* const* envp, int in, int out);
// Collects a child that ended: its pid, with `wait_status` the host's wait
// status. 0 when `block` is false and none has ended yet; -1 with errno on
// failure (EINTR when a recorded signal is unacknowledged, also one that
// arrived just before the call; ECHILD when there is no child).
long wait_for_child(int& wait_status, bool block);
// One read from `fd` that blocks until data, the end or a recorded signal:
// the byte count, or -1 with errno (EINTR when a recorded signal is
// unacknowledged, also one that arrived just before the call).
long read_watching_signals(int fd, char* buffer, std::size_t size);
// Waits for the child `pid` alone, also through EINTR; false with errno on
// failure.
bool wait_for_process(long pid, int& wait_status);
// The exit code a wait status stands for: the code of a child that exited,
// 128 plus the signal number of one a signal ended.
int exit_code_of(int wait_status);
// Whether the child was ended by `sig`.
bool ended_by_signal(int wait_status, int sig);
// A wait status taken apart: the exit code of a child that exited, or the
// signal that ended it (0 when none) and whether it left a core.
struct process_end {
  int exit_code = 0;
  int signal = 0;
  bool core_dumped = false;
};
process_end decode_wait_status(int wait_status);
// Sends `sig` to the child; false with errno on failure.
bool kill_process(long pid, int sig);

// Waits until a child ends (its pid, `wait_status` set), `fd` has something
// to read or is closed at the other end (0), or a recorded signal is
// unacknowledged (-1, EINTR); -1 with errno on another failure.
long wait_for_child_or_input(int& wait_status, int fd);

// The pipes of the job-token protocol.
// A named pipe (mode 0600) made under `directory` with a fresh name no
// existing file has; "" with errno on failure.
std::string make_named_pipe(const std::string& directory);
// Opens a named pipe for reading and writing, non-blocking and
// close-on-exec; -1 with errno (EINVAL: not a named pipe).
int open_named_pipe(const std::string& path);
// A non-blocking, close-on-exec view of the read end of the pipe `fd` with
// an open file description of its own (others sharing `fd` keep blocking
// reads); -1 when the host cannot give one.
int reopen_pipe_nonblocking(int fd);
// Whether `fd` has something to read (or its writers are gone) right now.
bool readable_now(int fd);
// Whether `fd` is open on a pipe or named pipe.
bool is_open_pipe(int fd);
bool set_close_on_exec(int fd, bool on);
// Whether two descriptors are open on the same file (a terminal counts).
bool same_open_file(int a, int b);
// Empties an open regular file and moves to its start.
bool rewind_and_truncate(int fd);
// Moves to the start of an open file.
bool rewind_descriptor(int fd);
// Moves to the end of an open file and gives its size, or -1.
long seek_to_end(int fd);
// Process trees. A child a spawn starts leads a process group of its own
// (its pid the group's id) unless the run has a controlling terminal, which
// such a child could neither read nor get the interrupt characters of.
bool children_lead_groups();
// Sends `sig` to the child and, when it leads a group, to all of the group:
// what it started and what of that outlived it; false with errno.
bool signal_process_tree(long pid, int sig);
// Makes this process the reaper of its orphaned descendants, so that they
// become its children and can be waited for (Linux); false when the host
// cannot.
bool adopt_orphans();
// Sends `sig` to every process descending from this one (found in /proc)
// that `signalled` does not list yet, and lists it; one that ignores `sig`
// gets SIGTERM instead. The count of descendants still running, or -1 when
// the host cannot list its processes.
long signal_descendants(int sig, std::vector<long>& signalled);
// As wait_for_child blocking, but for at most `milliseconds`: 0 when no
// child ended meanwhile.
long wait_for_child_within(int& wait_status, int milliseconds);

// Files and descriptors, for the commands of command.com. Each returns false
// (or -1) with errno set on failure.

// Writes all of `text` to `fd`, going on after short writes and EINTR.
bool write_all(int fd, std::string_view text);
// Whether an errno value says the disk (or the file size limit) is full.
bool is_out_of_space(int error_number);
// rename(2): replaces `to` at once, so a reader sees the old or the new file.
bool rename_file(const std::string& from, const std::string& to);
// The path of an existing file with every symbolic link resolved
// (realpath); "" when it cannot be resolved.
std::string resolved_path(const std::string& path);
// Sets the permission bits of an open file.
bool set_file_mode(int fd, unsigned mode);
// The permission bits a new file created with 0666 gets (the umask applied).
unsigned new_file_mode();
// A number that stays the same for the file system holding `path` (its
// file-system id, else its device number); 0 when it cannot be read.
std::uint64_t file_system_id(const std::string& path);
// dup2(2): puts a copy of `fd` on `onto`.
bool duplicate_onto(int fd, int onto);
// A close-on-exec copy of `fd` numbered `lowest` or above; -1 on failure.
int duplicate_descriptor(int fd, int lowest);

// How open_file opens a file: `write` creates or truncates, `append`
// creates and writes at the end, `read_write` does neither.
enum class open_mode { read, write, append, read_write };
// Opens a file close-on-exec; one it creates gets 0666 less the umask.
int open_file(const std::string& path, open_mode mode);
bool is_terminal(int fd);
// Whether both descriptors are open on the same regular file.
bool same_regular_file(int a, int b);
// Gives the open file `to` the access and modification times of `from`.
bool copy_file_times(int from, int to);
bool make_directory(const std::string& path);
bool remove_directory(const std::string& path);
// Bytes free to unprivileged users on the file system holding `path`; 0
// when that cannot be read.
std::uint64_t free_disk_bytes(const std::string& path);
// A pipe with both ends close-on-exec.
bool make_pipe(int fds[2]);
// A copy of this process (fork): the child's pid in the parent, 0 in the
// child, -errno when none could be made.
long fork_process();

// A time in seconds since the epoch as local calendar values (month 1-12,
// weekday 0 for Sunday).
struct calendar_time {
  int year = 0, month = 0, day = 0, weekday = 0, hour = 0, minute = 0, second = 0;
};
calendar_time local_calendar_time(std::uint64_t seconds);

}  // namespace platform
