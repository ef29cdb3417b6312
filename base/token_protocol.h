// The word of the job-token protocol in MAKEFLAGS. A make that serves a
// pool of job tokens names it to its children as `--jobserver-auth=R,W`
// (two inherited descriptors of one pipe) or `--jobserver-auth=fifo:PATH`
// (a named pipe); any tool that speaks the protocol (a sub-make, cargo,
// rustc, the GCC driver under -flto=auto, ninja) joins the pool by it: one
// byte read is one job beyond its own implicit one, written back when that
// job ends.
#pragma once

#include <string>
#include <string_view>

struct token_auth {
  enum class form { none, descriptors, fifo };
  form kind = form::none;
  int read_fd = -1;
  int write_fd = -1;
  std::string path;
};

// The last auth word of a MAKEFLAGS text (the older `--jobserver-fds=R,W`
// spelling counts too). `malformed` is set when the last one cannot be read
// (negative or missing numbers, an empty path); the result is then none.
token_auth find_token_auth(std::string_view makeflags, bool& malformed);

// The MAKEFLAGS word that names `auth`.
std::string token_auth_word(const token_auth& auth);
