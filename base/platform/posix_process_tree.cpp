// Process trees for the host interface: what lets a signal reach everything
// a command started, and the run wait until all of it is gone.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/platform/host.h"

namespace platform {

bool children_lead_groups() {
  // A command in a group of its own could not read a controlling terminal
  // (it would be stopped), nor get its interrupt characters; without one
  // there is neither to keep.
  static const bool lead = [] {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return true;
    ::close(fd);
    return false;
  }();
  return lead;
}

bool signal_process_tree(long pid, int sig) {
  // Until it is collected the child keeps its pid, so its group id is
  // still its own when it led one.
  pid_t group = ::getpgid(pid_t(pid));
  if (group == pid_t(pid) && group != ::getpgrp()) return ::kill(-group, sig) == 0;
  return ::kill(pid_t(pid), sig) == 0;
}

bool adopt_orphans() {
#ifdef __linux__
  return ::prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L) == 0;
#else
  return false;
#endif
}

namespace {

struct listed_process {
  long parent = 0;
  bool ended = false;  // a zombie, waiting to be collected
};

// Reads a small /proc file whole; "" when it cannot.
std::string read_proc_file(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[2048];
  long n = long(::read(fd, text, sizeof text));
  ::close(fd);
  return n > 0 ? std::string(text, std::size_t(n)) : std::string();
}

// Whether the process ignores `sig` (the SigIgn mask of /proc/PID/status).
bool ignores(long pid, int sig) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/status", pid);
  std::string text = read_proc_file(path);
  std::size_t at = text.find("\nSigIgn:");
  if (at == std::string::npos) return false;
  unsigned long long mask = std::strtoull(text.c_str() + at + 8, nullptr, 16);
  return sig >= 1 && sig <= 64 && (mask >> (sig - 1) & 1) != 0;
}

// Every process with its parent, from /proc/PID/stat; empty when the host
// has no such listing.
std::unordered_map<long, listed_process> processes() {
  std::unordered_map<long, listed_process> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* e = ::readdir(proc)) {
    char* after = nullptr;
    long pid = std::strtol(e->d_name, &after, 10);
    if (pid <= 0 || *after) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    std::string text = read_proc_file(path);
    // "PID (NAME) STATE PPID ...": the name may hold blanks and ')'.
    std::size_t close = text.rfind(')');
    listed_process p;
    char state = 0;
    if (close != std::string::npos &&
        std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &p.parent) == 2) {
      p.ended = state == 'Z';
      out[pid] = p;
    }
  }
  ::closedir(proc);
  return out;
}

}  // namespace

long signal_descendants(int sig, std::vector<long>& signalled) {
  std::unordered_map<long, listed_process> listed = processes();
  if (listed.empty()) return -1;
  std::unordered_map<long, std::vector<long>> children;
  for (const auto& [pid, p] : listed) children[p.parent].push_back(pid);
  long running = 0;
  std::vector<long> todo{long(::getpid())};
  while (!todo.empty()) {
    long pid = todo.back();
    todo.pop_back();
    for (long child : children[pid]) {
      todo.push_back(child);
      if (listed[child].ended) continue;
      ++running;
      if (std::find(signalled.begin(), signalled.end(), child) != signalled.end()) continue;
      // A shell's background commands ignore SIGINT and SIGQUIT (POSIX):
      // they get SIGTERM, as a process that ignores that gets nothing.
      int sent = ignores(child, sig) ? SIGTERM : sig;
      if (sent == sig || !ignores(child, sent)) ::kill(pid_t(child), sent);
      signalled.push_back(child);
    }
  }
  return running;
}

}  // namespace platform
