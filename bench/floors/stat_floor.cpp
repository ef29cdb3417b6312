// The floor for a no-op run: stats every file of a tree once, as a make
// that looks up each time exactly once must at least do.
//   stat_floor DIR
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stat_floor DIR\n");
    return 2;
  }
  // The names are listed first, so that only the stat calls are timed
  // alongside what a make also does (reading the makefile names them).
  std::vector<std::string> pending{argv[1]}, files;
  while (!pending.empty()) {
    std::string dir = pending.back();
    pending.pop_back();
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      if (e->d_type == DT_DIR)
        pending.push_back(path);
      else
        files.push_back(path);
    }
    closedir(d);
  }
  unsigned long long newest = 0;
  for (const std::string& f : files) {
    struct stat sb;
    if (stat(f.c_str(), &sb) == 0 && (unsigned long long)sb.st_mtim.tv_sec > newest)
      newest = (unsigned long long)sb.st_mtim.tv_sec;
  }
  std::printf("%zu files\n", files.size());
  return newest == 0;
}
