// Job tokens: one job limit shared by a whole tree of makes and the other
// tools that speak the token protocol (base/token_protocol.h).
//
// Every make holds one implicit slot: its first running job needs nothing.
// Each job beyond it first takes a token from the pool and gives it back
// when it ends, however it ends. The top make of a `-j N` run serves the
// pool (N - 1 tokens); a sub-make that finds the pool named in MAKEFLAGS
// joins it instead of applying its own -j. Lines that run a sub-make (those
// holding $(MAKE) or ${MAKE}, or starting with '+') get the pool's
// descriptors; every other command has them closed.
#pragma once

#include <string>
#include <vector>

#include "base/token_protocol.h"

// What the job table asks of a pool; tests put a counting fake in its place.
class job_tokens {
 public:
  virtual ~job_tokens() = default;
  // One token, without waiting; false when none is there now.
  virtual bool take() = 0;
  virtual void give_back() = 0;
  // A descriptor that turns readable when a token may be there (-1: none),
  // watched while jobs wait for one.
  virtual int wake_descriptor() const = 0;
  // The descriptors a sub-make's command keeps open; none when the pool
  // is named by a path alone.
  virtual const std::vector<int>* sub_make_descriptors() const = 0;
};

// The pool over the host: a pipe or a named pipe.
class job_server : public job_tokens {
 public:
  enum class pool_form { fifo, pipe };

  // Serves a pool for `jobs` jobs at once. False (nothing held, the reason
  // reported) when none can be made: the run then keeps its -j to itself.
  bool serve(unsigned jobs, pool_form form);
  // Joins the pool `auth` names; false (nothing held) when it cannot be
  // used: descriptors that are not open on a pipe, a path that is not a
  // named pipe.
  bool join(const token_auth& auth);

  bool active() const { return read_fd_ >= 0; }
  bool serving() const { return serving_; }
  // The MAKEFLAGS word for the children ("" when none).
  std::string auth_word() const;
  // The end of a served run: takes every token out, counts those that did
  // not come back, and takes the pool down (a named pipe is deleted).
  unsigned close_pool();
  // Before this program replaces itself: a member keeps the inherited
  // descriptors open across the exec, the new process joins again; a
  // server takes its pool down (the new process serves a new one).
  void prepare_restart();
  // Lets go of a joined pool (its descriptors closed).
  void leave() { close_all(); }

  bool take() override;
  void give_back() override;
  int wake_descriptor() const override { return gone_ ? -1 : read_fd_; }
  const std::vector<int>* sub_make_descriptors() const override;

 private:
  void close_all();

  token_auth auth_;
  int read_fd_ = -1;   // this process's own non-blocking view
  int write_fd_ = -1;
  std::vector<int> passed_;  // the pipe form's two descriptors
  std::vector<char> taken_;  // token bytes held, given back as they came
  unsigned pool_size_ = 0;   // tokens a served pool holds when all are in
  bool serving_ = false;
  // No view of its own could be had: reads go through the shared blocking
  // descriptor after a look that something is there. A read may then wait
  // for a token another member took first; it still ends when any token
  // comes back.
  bool shared_read_ = false;
  bool gone_ = false;  // every writer closed the pool
};
