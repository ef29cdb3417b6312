#include "exec/job_server.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/messages.h"
#include "base/platform/host.h"
#include "base/temp_files.h"

namespace {

// The byte of a token this make puts in a pool it serves.
constexpr char token_byte = '+';
// A pipe holds at least this much without blocking its writer; a pool
// larger than that is as good as no limit.
constexpr unsigned largest_pool = 4096;

}  // namespace

bool job_server::serve(unsigned jobs, pool_form form) {
  unsigned tokens = jobs - 1;
  if (tokens > largest_pool) tokens = largest_pool;
  const char* tmpdir = platform::get_env("TMPDIR");
  std::string directory = tmpdir && *tmpdir ? tmpdir : "/tmp";
  // The path goes into MAKEFLAGS, which splits at blanks.
  if (directory.find_first_of(" \t") != std::string::npos) form = pool_form::pipe;
  if (form == pool_form::fifo) {
    std::string path = platform::make_named_pipe(directory);
    int fd = path.empty() ? -1 : platform::open_named_pipe(path);
    if (fd < 0) {
      report_system_error("creating the job server's named pipe: ", directory.c_str());
      if (!path.empty()) platform::remove_file_at_once(path.c_str());
      return false;
    }
    add_temp_file(path);
    auth_.kind = token_auth::form::fifo;
    auth_.path = path;
    read_fd_ = write_fd_ = fd;
  } else {
    int fds[2];
    if (!platform::make_pipe(fds)) {
      report_system_error("creating the job server's pipe", "");
      return false;
    }
    read_fd_ = platform::reopen_pipe_nonblocking(fds[0]);
    shared_read_ = read_fd_ < 0;
    if (shared_read_) read_fd_ = fds[0];
    write_fd_ = fds[1];
    passed_ = {fds[0], fds[1]};
    auth_.kind = token_auth::form::descriptors;
    auth_.read_fd = fds[0];
    auth_.write_fd = fds[1];
  }
  serving_ = true;
  std::string pool(tokens, token_byte);
  if (!platform::write_all(write_fd_, pool)) {
    report_system_error("filling the job server", "");
    close_all();
    return false;
  }
  pool_size_ = tokens;
  return true;
}

bool job_server::join(const token_auth& auth) {
  if (auth.kind == token_auth::form::fifo) {
    int fd = platform::open_named_pipe(auth.path);
    if (fd < 0) return false;
    read_fd_ = write_fd_ = fd;
  } else if (auth.kind == token_auth::form::descriptors) {
    if (!platform::is_open_pipe(auth.read_fd) || !platform::is_open_pipe(auth.write_fd))
      return false;
    // Only the commands that run sub-makes get them again.
    platform::set_close_on_exec(auth.read_fd, true);
    platform::set_close_on_exec(auth.write_fd, true);
    read_fd_ = platform::reopen_pipe_nonblocking(auth.read_fd);
    shared_read_ = read_fd_ < 0;
    if (shared_read_) read_fd_ = auth.read_fd;
    write_fd_ = auth.write_fd;
    passed_ = {auth.read_fd, auth.write_fd};
  } else {
    return false;
  }
  auth_ = auth;
  return true;
}

std::string job_server::auth_word() const { return active() ? token_auth_word(auth_) : ""; }

const std::vector<int>* job_server::sub_make_descriptors() const {
  return passed_.empty() ? nullptr : &passed_;
}

bool job_server::take() {
  if (!active() || gone_) return false;
  for (;;) {
    if (shared_read_ && !platform::readable_now(read_fd_)) return false;
    char byte = 0;
    long n = platform::read_some(read_fd_, &byte, 1);
    if (n == 1) {
      taken_.push_back(byte);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && !gone_) {
      // Nobody can give a token back any more: this make goes on with its
      // implicit slot alone.
      gone_ = true;
      report_error("warning: the job server went away: running one job at a time");
    }
    return false;
  }
}

void job_server::give_back() {
  char byte = token_byte;
  if (!taken_.empty()) {
    byte = taken_.back();
    taken_.pop_back();
  }
  if (!active()) return;
  // write_all goes on after EINTR; a pool that cannot take the byte back
  // is one fewer job for the rest of the run, never a hang.
  if (!platform::write_all(write_fd_, std::string_view(&byte, 1)))
    report_system_error("giving back a job token", "");
}

void job_server::close_all() {
  std::vector<int> open = passed_;
  for (int fd : {read_fd_, write_fd_})
    if (fd >= 0 && std::find(open.begin(), open.end(), fd) == open.end()) open.push_back(fd);
  for (int fd : open) platform::close_descriptor(fd);
  passed_.clear();
  if (auth_.kind == token_auth::form::fifo && serving_) remove_temp_file(auth_.path);
  read_fd_ = write_fd_ = -1;
  auth_ = token_auth();
  serving_ = false;
}

unsigned job_server::close_pool() {
  if (!serving_) return 0;
  unsigned back = 0;
  char buffer[256];
  for (;;) {
    if (shared_read_ && !platform::readable_now(read_fd_)) break;
    long n = platform::read_some(read_fd_, buffer, sizeof buffer);
    if (n > 0) {
      back += unsigned(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close_all();
  return back < pool_size_ ? pool_size_ - back : 0;
}

void job_server::prepare_restart() {
  if (serving_) {
    close_all();
    return;
  }
  for (int fd : passed_) platform::set_close_on_exec(fd, false);
}
