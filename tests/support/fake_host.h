// An in-memory host for unit tests and benchmarks: files and directories kept
// in a map, a current directory, and a clock that moves on by one tick each
// time it is read, so two things done one after the other never share a time.
// Install it with `set_host(&fake)` and put the POSIX host back with
// `set_host(nullptr)`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/host.h"

class fake_host : public host_services {
 public:
  // One second, in the nanoseconds of `file_time`.
  static constexpr file_time second = 1000000000ull;

  // Holds only the root directory, which is also the current one.
  fake_host();

  // Adds a regular file and any missing parent directories. Without a time
  // the file is as old as the clock's next tick.
  void add_file(std::string_view path, file_time modified = not_looked_up);
  // Adds or rewrites a regular file with `text` as its contents; it becomes
  // as old as the clock's next tick.
  void write_file(std::string_view path, std::string_view text);
  void add_directory(std::string_view path);
  // The directory exists but cannot be read (EACCES).
  void make_unreadable(std::string_view path);
  void make_executable(std::string_view path);
  void set_modified(std::string_view path, file_time modified);
  bool exists(std::string_view path) const;
  // How often the directory was read, under any of its names.
  int reads_of(std::string_view path) const;
  // While set, every path asked about, in order (from one thread only).
  bool record_status_calls = false;
  std::vector<std::string> status_calls;
  // The absolute name of a path: relative to the current directory, with
  // ".", ".." and repeated or trailing slashes gone.
  std::string absolute(std::string_view path) const;

  // The clock: `now` gives the current time and then adds `tick`.
  file_time clock = 1000 * second;
  file_time tick = second;
  void advance(file_time by) { clock += by; }

  file_status stat_path(const std::string& path) override;
  bool read_directory(const std::string& path, std::vector<std::string>& names) override;
  bool current_directory(std::string& out) override;
  bool change_directory(const std::string& path) override;
  bool remove_file(const std::string& path) override;
  file_time now() override;
  // A real stream over a copy of the contents (a temporary file).
  std::FILE* open_for_reading(const std::string& path) override;

 private:
  struct entry {
    bool is_directory = false;
    bool readable = true;
    bool executable = false;
    file_time modified = not_looked_up;
    std::uint64_t inode = 0;
    int reads = 0;
    std::string text;
  };
  entry& make(const std::string& absolute_path, bool directory, file_time modified);
  entry* find(std::string_view path);
  const entry* find(std::string_view path) const;

  std::map<std::string, entry> entries_;  // by absolute name
  std::string cwd_ = "/";
  std::uint64_t next_inode_ = 2;
};
