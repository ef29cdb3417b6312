// The standard streams: occupied descriptors, and a standard output that
// remembers why a write failed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/platform/host.h"

namespace {

int first_write_error = 0;
// A write was blocked (a reader that does not read) when a signal to end the
// run arrived: later writes fail at once, so that the run reaches the point
// where it acts on the signal instead of blocking again.
bool blocked_at_signal = false;

ssize_t write_to_stdout(void*, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = blocked_at_signal ? -1 : ::write(STDOUT_FILENO, data + done, size - done);
    if (n < 0 && !blocked_at_signal && errno == EINTR) {
      if (platform::recorded_signal() == 0) continue;
      blocked_at_signal = true;
    }
    if (n <= 0) {
      if (first_write_error == 0) first_write_error = n < 0 ? errno : EIO;
      return done > 0 ? ssize_t(done) : -1;
    }
    done += size_t(n);
  }
  return ssize_t(size);
}

}  // namespace

namespace platform {

void occupy_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void line_buffer_stdout() {
  static char buffer[512];
  cookie_io_functions_t io{};
  io.write = write_to_stdout;
  if (std::FILE* out = ::fopencookie(nullptr, "w", io)) {
    std::fflush(stdout);
    stdout = out;
  }
  std::setvbuf(stdout, buffer, _IOLBF, sizeof buffer);
}

int close_standard_output() {
  int error = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    error = first_write_error != 0 ? first_write_error : EIO;
  if (::close(STDOUT_FILENO) != 0 && error == 0 && errno != EBADF) error = errno;
  return error;
}

}  // namespace platform
