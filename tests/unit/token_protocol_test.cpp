// The auth word of the job-token protocol, read from MAKEFLAGS texts as
// other tools write them, and written back.
#include "base/token_protocol.h"

#include <gtest/gtest.h>

namespace {

// When several auth words are given the last one wins, also across forms: after `3,4` then
// `fifo:/p` the descriptors are -1 again, not left at 3 and 4. A malformed word and no word both
// give the form `none`; only the flag tells them apart.
TEST(token_protocol, the_last_auth_word_counts) {
  struct {
    const char* makeflags;
    token_auth::form kind;
    int read_fd, write_fd;
    const char* path;
    bool malformed;
  } cases[] = {
      {"kj4 --jobserver-auth=3,4", token_auth::form::descriptors, 3, 4, "", false},
      {" -j --jobserver-fds=5,6 --jobserver-auth=5,6", token_auth::form::descriptors, 5, 6, "",
       false},
      {"j8 --jobserver-auth=fifo:/tmp/x --jobserver-auth=fifo:/tmp/y", token_auth::form::fifo, -1,
       -1, "/tmp/y", false},
      {"j4 --jobserver-auth=3,4 --jobserver-auth=fifo:/p", token_auth::form::fifo, -1, -1, "/p",
       false},
      {"kw", token_auth::form::none, -1, -1, "", false},
      {"", token_auth::form::none, -1, -1, "", false},
      // Words after "--" are assignments, not switches.
      {"k -- X=--jobserver-auth=3,4", token_auth::form::none, -1, -1, "", false},
      {"j4 --jobserver-auth=-2,-2", token_auth::form::none, -1, -1, "", true},
      {"j4 --jobserver-auth=3", token_auth::form::none, -1, -1, "", true},
      {"j4 --jobserver-auth=3,4x", token_auth::form::none, -1, -1, "", true},
      {"j4 --jobserver-auth=fifo:", token_auth::form::none, -1, -1, "", true},
  };
  for (auto& c : cases) {
    // Starts as the opposite of what is expected, so the check fails unless the call sets the
    // flag, to false as well as to true.
    bool malformed = !c.malformed;
    token_auth a = find_token_auth(c.makeflags, malformed);
    EXPECT_EQ(a.kind, c.kind) << c.makeflags;
    EXPECT_EQ(a.read_fd, c.read_fd) << c.makeflags;
    EXPECT_EQ(a.write_fd, c.write_fd) << c.makeflags;
    EXPECT_EQ(a.path, c.path) << c.makeflags;
    EXPECT_EQ(malformed, c.malformed) << c.makeflags;
    if (a.kind != token_auth::form::none) {
      bool again = false;
      // The word written from the result must read back as the same form, path and read
      // descriptor.
      token_auth back = find_token_auth(token_auth_word(a), again);
      EXPECT_EQ(back.kind, a.kind);
      EXPECT_EQ(back.path, a.path);
      EXPECT_EQ(back.read_fd, a.read_fd);
    }
  }
  // A default `token_auth` has the form `none`, for which no word is written.
  EXPECT_EQ(token_auth_word(token_auth()), "");
}

}  // namespace
