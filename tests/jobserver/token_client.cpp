// A client of the job-token protocol written for the tests alone, from the
// protocol as other tools speak it (no code of the make's): it finds the
// last --jobserver-auth= word in MAKEFLAGS, opens the named pipe or uses
// the two inherited descriptors, and takes and gives back tokens.
//
//   token_client take N [SECONDS] [keep]   takes N tokens (waiting for each),
//                                          says "took N", holds them for
//                                          SECONDS, gives them back unless
//                                          `keep` (then it exits holding them)
//   token_client probe                     says whether the descriptors named
//                                          are open here ("open", "closed")
//                                          or that the pool is a fifo
// Exit status 0, or 1 with a message when there is no usable pool.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct pool {
  bool fifo = false;
  std::string path;
  int read_fd = -1, write_fd = -1;
};

bool find_pool(pool& p) {
  const char* flags = std::getenv("MAKEFLAGS");
  if (!flags) return false;
  std::string text = flags, value;
  const std::string key = "--jobserver-auth=";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    std::size_t end = text.find(' ', at);
    value = text.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
  }
  if (value.empty()) return false;
  if (value.rfind("fifo:", 0) == 0) {
    p.fifo = true;
    p.path = value.substr(5);
    return true;
  }
  return std::sscanf(value.c_str(), "%d,%d", &p.read_fd, &p.write_fd) == 2;
}

bool is_open(int fd) { return fcntl(fd, F_GETFD) >= 0; }

}  // namespace

int main(int argc, char** argv) {
  pool p;
  if (!find_pool(p)) {
    std::puts("no job server");
    return 1;
  }
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "probe") {
    if (p.fifo)
      std::puts("fifo");
    else
      std::puts(is_open(p.read_fd) && is_open(p.write_fd) ? "open" : "closed");
    return 0;
  }
  if (mode != "take" || argc < 3) {
    std::fputs("usage: token_client take N [SECONDS] [keep] | probe\n", stderr);
    return 2;
  }
  if (p.fifo) {
    p.read_fd = p.write_fd = open(p.path.c_str(), O_RDWR);
    if (p.read_fd < 0) {
      std::printf("cannot open %s: %s\n", p.path.c_str(), std::strerror(errno));
      return 1;
    }
  } else if (!is_open(p.read_fd) || !is_open(p.write_fd)) {
    std::puts("descriptors closed");
    return 1;
  }
  int count = std::atoi(argv[2]);
  double seconds = argc > 3 ? std::atof(argv[3]) : 0;
  bool keep = argc > 4 && std::strcmp(argv[4], "keep") == 0;
  std::vector<char> tokens;
  while (int(tokens.size()) < count) {
    char c;
    ssize_t n = read(p.read_fd, &c, 1);  // blocking, as most clients read
    if (n == 1)
      tokens.push_back(c);
    else if (n < 0 && errno == EINTR)
      continue;
    else {
      std::puts("the pool closed");
      return 1;
    }
  }
  std::printf("took %d\n", count);
  std::fflush(stdout);
  if (seconds > 0) usleep(useconds_t(seconds * 1e6));
  if (keep) return 0;
  for (char c : tokens)
    while (write(p.write_fd, &c, 1) != 1)
      if (errno != EINTR) return 1;
  return 0;
}
