/*
 * Finds the last job-token word in a MAKEFLAGS text and turns its value into a token_auth, or
 * writes a token_auth back as such a word.
 */
#include "base/token_protocol.h"

#include <charconv>

namespace {

bool read_descriptor(std::string_view text, int& fd) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, fd);
  // The number must fill the whole text: "3x", an empty text and "-1" all fail.
  return ec == std::errc() && p == end && fd >= 0;
}

token_auth parse_value(std::string_view value, bool& malformed) {
  token_auth auth;
  // Set first so that each early return reports failure; only the end of a full parse clears it.
  malformed = true;
  if (value.substr(0, 5) == "fifo:") {
    if (value.size() == 5) return auth;
    auth.kind = token_auth::form::fifo;
    auth.path = std::string(value.substr(5));
  } else {
    std::size_t comma = value.find(',');
    // For "3,x" read_fd is already 3 when the second number fails, so a fresh token_auth is
    // returned instead of auth.
    if (comma == std::string_view::npos || !read_descriptor(value.substr(0, comma), auth.read_fd) ||
        !read_descriptor(value.substr(comma + 1), auth.write_fd))
      return token_auth();
    auth.kind = token_auth::form::descriptors;
  }
  malformed = false;
  return auth;
}

}  // namespace

token_auth find_token_auth(std::string_view makeflags, bool& malformed) {
  malformed = false;
  std::string_view last;
  bool found = false;
  std::size_t i = 0;
  while (i < makeflags.size()) {
    while (i < makeflags.size() && (makeflags[i] == ' ' || makeflags[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < makeflags.size() && makeflags[i] != ' ' && makeflags[i] != '\t') ++i;
    std::string_view word = makeflags.substr(start, i - start);
    // Goals and assignments follow a lone "--"; none of them is the word.
    if (word == "--") break;
    for (std::string_view prefix : {"--jobserver-auth=", "--jobserver-fds="})
      if (word.substr(0, prefix.size()) == prefix) {
        // Only the last value is parsed, so a bad one is not replaced by a good one before it.
        last = word.substr(prefix.size());
        found = true;
      }
  }
  // No word at all gives form none with malformed still false.
  if (!found) return token_auth();
  return parse_value(last, malformed);
}

std::string token_auth_word(const token_auth& auth) {
  switch (auth.kind) {
    case token_auth::form::descriptors:
      return "--jobserver-auth=" + std::to_string(auth.read_fd) + "," +
             std::to_string(auth.write_fd);
    case token_auth::form::fifo:
      return "--jobserver-auth=fifo:" + auth.path;
    case token_auth::form::none:
      break;
  }
  return {};
}
