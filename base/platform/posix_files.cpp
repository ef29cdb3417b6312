// POSIX files and descriptors for the commands of command.com.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/platform/host.h"

namespace platform {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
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

bool touch_file(const std::string& path) {
  return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0;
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
  mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666u & ~unsigned(mask);
}

std::uint64_t file_system_id(const std::string& path) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) == 0 && vfs.f_fsid != 0) return std::uint64_t(vfs.f_fsid);
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_dev) : 0;
}

bool duplicate_onto(int fd, int onto) {
  while (::dup2(fd, onto) < 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace platform
