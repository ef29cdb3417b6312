#include "base/temp_files.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "base/platform/host.h"

namespace {

std::vector<std::string> listed;

// The same paths for the crash clean-up, which runs in a signal handler and
// so may only read what is never half-written: each slot is a C string that
// does not change while it is in the slot. Beyond the slots a file is still
// deleted at every orderly end, only not after a crash.
constexpr std::size_t crash_slots = 64;
std::atomic<char*> crash_paths[crash_slots];

void remember_for_crash(const std::string& path) {
  for (std::atomic<char*>& slot : crash_paths) {
    if (slot.load() != nullptr) continue;
    slot.store(strdup_or_die(path.c_str()));
    return;
  }
}

void forget_for_crash(std::string_view path) {
  for (std::atomic<char*>& slot : crash_paths) {
    char* p = slot.load();
    if (p && path == p) {
      slot.store(nullptr);
      std::free(p);
      return;
    }
  }
}

void remove_at_crash() {
  for (std::atomic<char*>& slot : crash_paths)
    if (const char* p = slot.load()) platform::remove_file_at_once(p);
}

}  // namespace

const std::vector<std::string>& temp_files() { return listed; }

void add_temp_file(std::string path) {
  remember_for_crash(path);
  listed.push_back(std::move(path));
}

void remove_temp_file(std::string_view path) {
  auto it = std::find(listed.begin(), listed.end(), path);
  if (it == listed.end()) return;
  host().remove_file(*it);
  forget_for_crash(path);
  listed.erase(it);
}

void remove_temp_files() {
  for (const std::string& path : listed) {
    host().remove_file(path);
    forget_for_crash(path);
  }
  listed.clear();
}

void protect_temp_files_from_crashes() { platform::install_crash_cleanup(remove_at_crash); }
