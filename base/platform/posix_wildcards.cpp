// Wildcard expansion through glob(3) with GLOB_ALTDIRFUNC: the directory and
// status hooks hand glob the names of a `wildcard_source`, so glob never
// reads the file system itself.
#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/platform/host.h"

namespace platform {

namespace {

// The source of the expansion under way; glob's hooks carry no context.
wildcard_source* current_source = nullptr;

struct walk {
  void* inner;
  struct dirent entry;
};

void* open_walk(const char* directory) {
  void* inner = current_source->open_walk(directory);
  if (!inner) return nullptr;
  return new walk{inner, {}};
}

struct dirent* read_walk(void* stream) {
  walk* w = static_cast<walk*>(stream);
  for (;;) {
    const char* name = current_source->next_name(w->inner);
    if (!name) return nullptr;
    std::size_t length = std::strlen(name);
    if (length >= sizeof w->entry.d_name) continue;  // cannot be a real name
    std::memset(&w->entry, 0, sizeof w->entry);
    w->entry.d_ino = 1;  // glob skips entries whose inode is 0
    w->entry.d_type = DT_UNKNOWN;
    std::memcpy(w->entry.d_name, name, length + 1);
    return &w->entry;
  }
}

void close_walk(void* stream) {
  walk* w = static_cast<walk*>(stream);
  current_source->close_walk(w->inner);
  delete w;
}

int status_of(const char* path, struct stat* out) {
  file_status st;
  if (!current_source->status(path, st)) return -1;
  std::memset(out, 0, sizeof *out);
  out->st_mode = st.mode ? st.mode : (st.is_directory ? S_IFDIR : S_IFREG) | 0644;
  out->st_dev = st.device;
  out->st_ino = st.inode;
  out->st_mtim.tv_sec = time_t(st.modified / 1000000000ull);
  out->st_mtim.tv_nsec = long(st.modified % 1000000000ull);
  return 0;
}

}  // namespace

wildcard_result expand_wildcard(const char* pattern, wildcard_source& source,
                                std::vector<std::string>& names) {
  glob_t g{};
  g.gl_opendir = open_walk;
  g.gl_readdir = read_walk;
  g.gl_closedir = close_walk;
  g.gl_stat = status_of;
  g.gl_lstat = status_of;
  wildcard_source* outer = current_source;
  current_source = &source;
  int status = ::glob(pattern, GLOB_NOCHECK | GLOB_ALTDIRFUNC, nullptr, &g);
  current_source = outer;
  wildcard_result result = status == 0              ? wildcard_result::expanded
                           : status == GLOB_NOSPACE ? wildcard_result::out_of_memory
                                                    : wildcard_result::failed;
  if (result == wildcard_result::expanded) names.assign(g.gl_pathv, g.gl_pathv + g.gl_pathc);
  ::globfree(&g);
  return result;
}

}  // namespace platform
