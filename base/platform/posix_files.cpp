// POSIX files and descriptors for the commands of command.com.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/platform/host.h"

namespace platform {

// Thin wrappers over the system's file, descriptor and directory calls that turn each result into
// a bool, a number or a descriptor. Failure reasons mostly stay in errno, so a caller should read
// it before making another call. Writes, dup2 and open start again after EINTR, since a recorded
// signal interrupts calls instead of restarting them. The code keeps no state of its own, but the
// umask and the descriptor table it changes belong to the whole process.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero-byte write sets no errno, so one is supplied here; is_out_of_space then reports it
      // as a full disk.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    text.remove_prefix(std::size_t(n));
  }
  return true;
}

bool is_out_of_space(int error_number) {
  return error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG;
}

bool rename_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string resolved_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return "";
  std::string out = resolved;
  std::free(resolved);
  return out;
}

bool set_file_mode(int fd, unsigned mode) { return ::fchmod(fd, mode_t(mode)) == 0; }

unsigned new_file_mode() {
  // The umask can only be read by replacing it, so it is 022 for a moment and a file another
  // thread creates then would get that mask. A mask of 027 gives 0640.
  mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666u & ~unsigned(mask);
}

std::uint64_t file_system_id(const std::string& path) {
  struct statvfs vfs;
  // A zero id identifies nothing, so the device number stands in for it.
  if (::statvfs(path.c_str(), &vfs) == 0 && vfs.f_fsid != 0) return std::uint64_t(vfs.f_fsid);
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_dev) : 0;
}

bool duplicate_onto(int fd, int onto) {
  while (::dup2(fd, onto) < 0)
    if (errno != EINTR) return false;
  return true;
}

int duplicate_descriptor(int fd, int lowest) { return ::fcntl(fd, F_DUPFD_CLOEXEC, lowest); }

int open_file(const std::string& path, open_mode mode) {
  int flags = O_RDONLY;
  if (mode == open_mode::write) flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (mode == open_mode::append) flags = O_WRONLY | O_CREAT | O_APPEND;
  if (mode == open_mode::read_write) flags = O_RDWR;
  int fd;
  while ((fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666)) < 0 && errno == EINTR) {
  }
  return fd;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

bool same_regular_file(int a, int b) {
  struct stat sa, sb;
  // Checking one type is enough: equal device and inode numbers mean the same file.
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool copy_file_times(int from, int to) {
  struct stat st;
  if (::fstat(from, &st) != 0) return false;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  return ::futimens(to, times) == 0;
}

bool make_directory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool remove_directory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

std::uint64_t free_disk_bytes(const std::string& path) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return 0;
  // Widened before multiplying, so the product is computed in 64 bits.
  return std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
}

bool make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

long fork_process() {
  pid_t pid = ::fork();
  return pid < 0 ? -errno : long(pid);
}

calendar_time local_calendar_time(std::uint64_t seconds) {
  std::time_t t = std::time_t(seconds);
  std::tm parts{};
  ::localtime_r(&t, &parts);
  // The library counts years from 1900 and months from 0: 126 and 11 become 2026 and 12.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_wday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace platform
