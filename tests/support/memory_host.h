// A host whose directories and files live in memory, for tests of the
// directory cache and of what reads it.
#pragma once

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "base/platform/host.h"

// Directories and files in memory; counts the directory reads.
class memory_host : public host_services {
 public:
  std::map<std::string, std::vector<std::string>> dirs;  // name -> entries
  std::map<std::string, std::uint64_t> inode_of;         // several names may share one
  std::map<std::string, int> reads;

  file_status stat_path(const std::string& path) override {
    file_status st;
    std::string p = path.starts_with("./") && path.size() > 2 ? path.substr(2) : path;
    auto it = inode_of.find(p);
    if (it != inode_of.end()) {
      st.exists = st.is_directory = true;
      st.device = 7;
      st.inode = it->second;
      return st;
    }
    std::size_t slash = p.rfind('/');
    auto dir = dirs.find(slash == std::string::npos ? "." : p.substr(0, slash));
    std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
    if (dir != dirs.end())
      for (const std::string& n : dir->second)
        if (n == file) {
          st.exists = st.is_regular = true;
          return st;
        }
    st.error = ENOENT;
    return st;
  }
  bool read_directory(const std::string& path, std::vector<std::string>& names) override {
    ++reads[path];
    auto it = dirs.find(path);
    if (it == dirs.end()) {
      errno = EACCES;
      return false;
    }
    names = it->second;
    return true;
  }
  bool current_directory(std::string& out) override {
    out = "/";
    return true;
  }
  bool change_directory(const std::string&) override { return false; }
  bool remove_file(const std::string&) override { return false; }
  file_time now() override { return 2; }
};
