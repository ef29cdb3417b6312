/*
 * Keeps a small file system in a sorted map and answers the host calls from it. Paths are turned
 * into absolute names by `absolute`, and those names are the map's keys, so different spellings of
 * one path reach the same entry. Tests fill the map through `make`; the host calls look entries up
 * and report failure through errno. The current directory and the clock are shared state: one
 * decides what a relative path means, the other dates new entries.
 */
#include "tests/support/fake_host.h"

#include <cerrno>

namespace {

constexpr std::uint64_t fake_device = 7;

}  // namespace

fake_host::fake_host() { make("/", true, not_looked_up); }

// With the current directory "/a/b", "../c//./d/" gives a, b, then drops b and adds c and d:
// "/a/c/d". An empty path gives the current directory, so the host calls test for it first and
// answer ENOENT.
std::string fake_host::absolute(std::string_view path) const {
  std::vector<std::string_view> parts;
  auto walk = [&parts](std::string_view p) {
    while (!p.empty()) {
      std::size_t slash = p.find('/');
      std::string_view part = p.substr(0, slash);
      p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        // At the root ".." stays at the root.
        if (!parts.empty()) parts.pop_back();
      } else {
        parts.push_back(part);
      }
    }
  };
  if (!path.starts_with('/')) walk(cwd_);
  walk(path);
  std::string out;
  for (std::string_view part : parts) out.append("/").append(part);
  return out.empty() ? "/" : out;
}

// Expects a name already made absolute. An existing entry keeps its inode, flags, read count and
// text; only its kind and time are replaced. Missing parents are made first and take clock ticks
// of their own: in a new host, adding "/a/b" without a time dates "/a" 1001 s and "/a/b" 1002 s.
fake_host::entry& fake_host::make(const std::string& absolute_path, bool directory,
                                  file_time modified) {
  if (absolute_path != "/") {
    std::size_t slash = absolute_path.rfind('/');
    std::string parent = slash == 0 ? "/" : absolute_path.substr(0, slash);
    if (!entries_.count(parent)) make(parent, true, not_looked_up);
  }
  entry& e = entries_[absolute_path];
  // Zero marks an entry the map has just created; numbers start at 2, which goes to the root.
  if (e.inode == 0) e.inode = next_inode_++;
  e.is_directory = directory;
  e.modified = modified == not_looked_up ? now() : modified;
  return e;
}

fake_host::entry* fake_host::find(std::string_view path) {
  auto it = entries_.find(absolute(path));
  return it == entries_.end() ? nullptr : &it->second;
}

const fake_host::entry* fake_host::find(std::string_view path) const {
  auto it = entries_.find(absolute(path));
  return it == entries_.end() ? nullptr : &it->second;
}

void fake_host::add_file(std::string_view path, file_time modified) {
  make(absolute(path), false, modified);
}

void fake_host::write_file(std::string_view path, std::string_view text) {
  make(absolute(path), false, not_looked_up).text.assign(text);
}

void fake_host::add_directory(std::string_view path) { make(absolute(path), true, not_looked_up); }

void fake_host::make_unreadable(std::string_view path) {
  if (entry* e = find(path)) e->readable = false;
}

void fake_host::make_executable(std::string_view path) {
  if (entry* e = find(path)) e->executable = true;
}

void fake_host::set_modified(std::string_view path, file_time modified) {
  if (entry* e = find(path)) e->modified = modified;
}

bool fake_host::exists(std::string_view path) const { return find(path) != nullptr; }

int fake_host::reads_of(std::string_view path) const {
  const entry* e = find(path);
  return e ? e->reads : 0;
}

file_status fake_host::stat_path(const std::string& path) {
  if (record_status_calls) status_calls.push_back(path);
  file_status st;
  const entry* e = path.empty() ? nullptr : find(path);
  if (!e) {
    st.error = errno = ENOENT;
    return st;
  }
  st.exists = true;
  st.is_directory = e->is_directory;
  st.is_regular = !e->is_directory;
  st.is_executable = e->executable || e->is_directory;
  st.modified = e->modified;
  st.device = fake_device;
  st.inode = e->inode;
  // An executable file gets 0100644 | 0111 = 0100755; a directory has those bits already.
  st.mode = (e->is_directory ? 0040755 : 0100644) | (e->executable ? 0111 : 0);
  return st;
}

bool fake_host::read_directory(const std::string& path, std::vector<std::string>& names) {
  entry* e = path.empty() ? nullptr : find(path);
  if (!e || !e->is_directory || !e->readable) {
    errno = !e ? ENOENT : !e->is_directory ? ENOTDIR : EACCES;
    return false;
  }
  // Counted after the checks, so a refused read leaves the count alone.
  ++e->reads;
  std::string prefix = absolute(path);
  if (prefix != "/") prefix += '/';
  names = {".", ".."};
  // Names under one prefix are neighbours in the sorted map, so the first name without it ends the
  // walk. Starting above the prefix keeps the root out of its own listing.
  for (auto it = entries_.upper_bound(prefix); it != entries_.end(); ++it) {
    const std::string& name = it->first;
    if (!name.starts_with(prefix)) break;
    // Direct children only: under "/a/", "/a/b" is listed and "/a/b/c" is passed over.
    if (name.find('/', prefix.size()) == std::string::npos)
      names.push_back(name.substr(prefix.size()));
  }
  return true;
}

bool fake_host::current_directory(std::string& out) {
  out = cwd_;
  return true;
}

bool fake_host::change_directory(const std::string& path) {
  const entry* e = path.empty() ? nullptr : find(path);
  if (!e || !e->is_directory) {
    errno = !e ? ENOENT : ENOTDIR;
    return false;
  }
  cwd_ = absolute(path);
  return true;
}

bool fake_host::remove_file(const std::string& path) {
  auto it = path.empty() ? entries_.end() : entries_.find(absolute(path));
  if (it == entries_.end() || it->second.is_directory) {
    errno = it == entries_.end() ? ENOENT : EISDIR;
    return false;
  }
  entries_.erase(it);
  return true;
}

std::FILE* fake_host::open_for_reading(const std::string& path) {
  const entry* e = path.empty() ? nullptr : find(path);
  if (!e || e->is_directory) {
    errno = !e ? ENOENT : EISDIR;
    return nullptr;
  }
  std::FILE* f = std::tmpfile();
  if (!f) return nullptr;
  if (std::fwrite(e->text.data(), 1, e->text.size(), f) != e->text.size()) {
    std::fclose(f);
    return nullptr;
  }
  // Writing left the position at the end, and a stream must be repositioned between writing and
  // reading. The caller closes the stream.
  std::rewind(f);
  return f;
}

file_time fake_host::now() {
  file_time t = clock;
  clock += tick;
  return t;
}
