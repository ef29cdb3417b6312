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

// The parent of every process, from /proc/PID/stat; empty when the host has
// no such listing.
std::unordered_map<long, long> parents() {
  std::unordered_map<long, long> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* e = ::readdir(proc)) {
    char* after = nullptr;
    long pid = std::strtol(e->d_name, &after, 10);
    if (pid <= 0 || *after) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[512];
    long n = long(::read(fd, text, sizeof text - 1));
    ::close(fd);
    if (n <= 0) continue;
    text[n] = '\0';
    // "PID (NAME) STATE PPID ...": the name may hold blanks and ')'.
    const char* close = std::strrchr(text, ')');
    long parent = 0;
    if (close && std::sscanf(close + 1, " %*c %ld", &parent) == 1) out[pid] = parent;
  }
  ::closedir(proc);
  return out;
}

}  // namespace

bool signal_descendants(int sig, std::vector<long>& signalled) {
  std::unordered_map<long, long> parent_of = parents();
  if (parent_of.empty()) return false;
  std::unordered_map<long, std::vector<long>> children;
  for (const auto& [pid, parent] : parent_of) children[parent].push_back(pid);
  std::vector<long> todo{long(::getpid())};
  while (!todo.empty()) {
    long pid = todo.back();
    todo.pop_back();
    for (long child : children[pid]) {
      todo.push_back(child);
      if (std::find(signalled.begin(), signalled.end(), child) != signalled.end()) continue;
      ::kill(pid_t(child), sig);
      signalled.push_back(child);
    }
  }
  return true;
}

}  // namespace platform
