// The pipes of the job-token protocol: a named pipe made where nobody else
// can have put one, and views of a shared pipe that read without blocking.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/platform/host.h"

namespace platform {

std::string make_named_pipe(const std::string& directory) {
  // mkstemp picks a name nobody holds; the file gives way to the fifo, and
  // mkfifo never follows or reuses a name someone took meanwhile (EEXIST:
  // pick again).
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = directory + "/tavmake-jobsXXXXXX";
    int fd = make_temp_file(path);
    if (fd < 0) return {};
    ::close(fd);
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0600) == 0) return path;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

int open_named_pipe(const std::string& path) {
  // Read and write: the pipe never looks closed to this process, whoever
  // else has it open.
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

int reopen_pipe_nonblocking(int fd) {
  // Opening the descriptor's /proc entry gives a new open file description
  // of the same pipe, so O_NONBLOCK there leaves the one the other
  // processes share as it was.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int view = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (view < 0) return -1;
  struct stat a {
  }, b{};
  if (::fstat(fd, &a) != 0 || ::fstat(view, &b) != 0 || a.st_ino != b.st_ino ||
      a.st_dev != b.st_dev) {
    ::close(view);
    return -1;
  }
  return view;
}

bool readable_now(int fd) {
  pollfd watch{fd, POLLIN, 0};
  return ::poll(&watch, 1, 0) > 0;
}

bool is_open_pipe(int fd) {
  struct stat st {};
  return fd >= 0 && ::fcntl(fd, F_GETFD) >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool set_close_on_exec(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return false;
  flags = on ? flags | FD_CLOEXEC : flags & ~FD_CLOEXEC;
  return ::fcntl(fd, F_SETFD, flags) == 0;
}

bool same_open_file(int a, int b) {
  struct stat sa {
  }, sb{};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool rewind_and_truncate(int fd) {
  return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
}

bool rewind_descriptor(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

long seek_to_end(int fd) { return long(::lseek(fd, 0, SEEK_END)); }

}  // namespace platform
