// Host services: everything TAV Make asks of the operating system goes
// through this one interface, so the logic above it has no platform code and
// tests can put an in-memory host with a controllable clock in its place.
//
// The POSIX implementation lives in posix_host.cpp; `host()` returns it unless
// a test installed another one with `set_host`.
#pragma once

#include <cstdint>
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
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  unsigned owner = 0;
  unsigned group = 0;
  unsigned mode = 0;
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

// Creates a unique file from `path_template` (ending in six 'X') with
// mkstemp; the template is filled in place. Returns the open descriptor or -1.
int make_temp_file(std::string& path_template);

// Directory for temporary files: TMP, TEMP, TMPDIR, else "/tmp".
std::string temp_directory();

// Path of the running executable, or "" when the host cannot say.
std::string self_executable();

// Flushes both standard streams and ends the process without running
// destructors over the large tables.
[[noreturn]] void end_process(int status);

// Makes standard output line-buffered with a 512-byte buffer.
void line_buffer_stdout();

// Installs a handler for `sig` that only records it (sigaction without
// SA_RESTART, so blocking calls return EINTR; reset to the default after one
// delivery, so a second signal ends the run where nothing looks). An
// "ignore" inherited from the parent is kept.
void install_signal_recorder(int sig);
// The last signal a recorder caught, 0 when none.
int recorded_signal();
// Puts the default disposition back.
void restore_default_signal(int sig);

}  // namespace platform
