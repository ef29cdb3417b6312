// POSIX implementation of the host services.
#include "base/platform/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Answers questions about files, the clock, the environment and temporary files with direct POSIX
// calls. File lookups and the current time go through the object that host() returns, which
// set_host can swap; the functions in platform call the system themselves and do not see that
// swap. File times and clock readings pass through one clamp, so both are nanosecond counts in the
// same range. Where clean-up follows a failure, errno is saved first, so the caller learns the
// original cause.
extern char** environ;

// Keeps real times within 2 to newest - 1, so 0, 1 and newest can never come from a file or the
// clock: an mtime of 0 becomes 2.
file_time clamp_real_time(std::uint64_t ns) {
  if (ns < 2) return 2;
  if (ns > newest - 1) return newest - 1;
  return ns;
}

namespace {

class posix_host final : public host_services {
 public:
  file_status stat_path(const std::string& path) override {
    file_status st;
    struct stat sb;
    // stat follows symbolic links, so a dangling link fails here with ENOENT. On failure only
    // error is filled in.
    if (::stat(path.c_str(), &sb) != 0) {
      st.error = errno;
      return st;
    }
    st.exists = true;
    st.is_directory = S_ISDIR(sb.st_mode);
    st.is_regular = S_ISREG(sb.st_mode);
    // True if any of the three execute bits is set, which does not mean that this process may run
    // the file.
    st.is_executable = (sb.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    st.modified = clamp_real_time(std::uint64_t(sb.st_mtim.tv_sec) * 1000000000ull +
                                  std::uint64_t(sb.st_mtim.tv_nsec));
    st.changed = clamp_real_time(std::uint64_t(sb.st_ctim.tv_sec) * 1000000000ull +
                                 std::uint64_t(sb.st_ctim.tv_nsec));
    st.device = sb.st_dev;
    st.inode = sb.st_ino;
    st.owner = sb.st_uid;
    st.group = sb.st_gid;
    st.mode = sb.st_mode;
    st.size = std::uint64_t(sb.st_size);
    return st;
  }

  bool read_directory(const std::string& path, std::vector<std::string>& names) override {
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (!dir) return false;
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart. After an error, the names already read stay in the list.
    errno = 0;
    while (struct dirent* ent = ::readdir(dir)) names.emplace_back(ent->d_name);
    int saved = errno;
    ::closedir(dir);
    errno = saved;
    return saved == 0;
  }

  bool current_directory(std::string& out) override {
    char buf[PATH_MAX + 1];
    if (!::getcwd(buf, sizeof buf)) return false;
    out = buf;
    return true;
  }

  bool change_directory(const std::string& path) override { return ::chdir(path.c_str()) == 0; }

  bool remove_file(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

  file_time now() override {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return clamp_real_time(std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec));
  }

  std::FILE* open_for_reading(const std::string& path) override {
    return std::fopen(path.c_str(), "r");
  }
};

posix_host the_posix_host;
host_services* current_host = &the_posix_host;

}  // namespace

host_services& host() { return *current_host; }
// Only the pointer is kept, so the replacement must outlive its use; null brings back the POSIX
// host.
void set_host(host_services* replacement) {
  current_host = replacement ? replacement : &the_posix_host;
}

namespace platform {

std::string local_time_text(std::uint64_t seconds) {
  time_t t = time_t(seconds);
  struct tm tmv;
  char buf[64];
  if (!::localtime_r(&t, &tmv) || !::asctime_r(&tmv, buf)) return std::string(24, '?');
  // asctime_r ends its text with a newline after 24 characters for a four-digit year; the cut
  // drops it.
  return std::string(buf, 24);
}

const char* system_error_text(int error_number) { return ::strerror(error_number); }

const char* get_env(const char* name) { return ::getenv(name); }

char** environment() { return environ; }

void set_env(const char* name, const char* value) { ::setenv(name, value, 1); }

void unset_env(const char* name) { ::unsetenv(name); }

bool home_directory(std::string_view user, std::string& out) {
  struct passwd* pw = user.empty() ? ::getpwuid(::getuid()) : ::getpwnam(std::string(user).c_str());
  if (!pw || !pw->pw_dir) return false;
  out = pw->pw_dir;
  return true;
}

int make_temp_file(std::string& path_template, bool close_on_exec) {
  // mkstemp writes the chosen name over the template, so it needs a writable, terminated copy. The
  // caller's string changes only on success.
  std::vector<char> buf(path_template.begin(), path_template.end());
  buf.push_back('\0');
  int fd = close_on_exec ? ::mkostemp(buf.data(), O_CLOEXEC) : ::mkstemp(buf.data());
  if (fd >= 0) path_template.assign(buf.data());
  return fd;
}

int open_unnamed_temp_file(const std::string& directory) {
#ifdef O_TMPFILE
  return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
  (void)directory;
  return -1;
#endif
}

// Returns 0 or an errno value. On success the file is closed and path_template holds its name; a
// failed write or close removes the file.
int create_temp_file(std::string& path_template, std::string_view contents) {
  int fd = make_temp_file(path_template);
  if (fd < 0) return errno;
  while (!contents.empty()) {
    ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as EIO, otherwise the loop could spin forever.
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(path_template.c_str());
      return error;
    }
    // A write may be short: if 4 of 10 bytes went out, the next round sends the remaining 6.
    contents.remove_prefix(std::size_t(n));
  }
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(path_template.c_str());
    return error;
  }
  return 0;
}

std::string temp_directory() {
  for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
    const char* v = ::getenv(name);
    if (v && *v) return v;
  }
  return "/tmp";
}

long read_some(int fd, char* buffer, std::size_t size) { return ::read(fd, buffer, size); }

long write_some(int fd, const char* text, std::size_t size) { return ::write(fd, text, size); }

// On Linux the descriptor is already released when close reports EINTR, so this counts as closed
// and must not be retried.
bool close_descriptor(int fd) { return ::close(fd) == 0 || errno == EINTR; }

// futimens rather than the DOS way of rewriting a byte: it needs no read
// permission and leaves the contents alone.
bool touch_file(const std::string& path, const char*& failed_step) {
  // There is no O_TRUNC, so an existing file keeps its contents, while a missing one is created
  // empty.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    failed_step = "open";
    return false;
  }
  if (::futimens(fd, nullptr) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    failed_step = "futimens";
    return false;
  }
  ::close(fd);
  return true;
}

bool one_minute_load(double& load) { return ::getloadavg(&load, 1) == 1; }

std::string self_executable() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return "";
  // readlink adds no terminating zero, so the length has to come from n.
  return std::string(buf, size_t(n));
}

void end_process(int status) {
  // _exit skips the stdio flush and the exit handlers, so buffered output would be lost without
  // these two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}


}  // namespace platform
