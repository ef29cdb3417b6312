// Shared pieces of the libFuzzer harnesses: a scratch directory to work in
// (removed however the process ends; the paths on the command line are made
// absolute first, so relative corpus and artifact paths keep working), a
// fresh data base for each input, and fatal reports turned into a return.
//
// A fatal report ends the run through `_exit`; the harness defines its own
// `_exit`, which throws `fatal_exit` while an input is being run, so one
// input that ends in "*** ...  Stop." only ends that input. Records that the
// unwinding skipped are forgotten by the next reset, never freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct fatal_exit {
  int status;
};

// Creates a fresh directory under /tmp and changes into it (once).
void enter_scratch_directory();

// Counts an input. With TAV_FUZZ_HEAP_LOG=FILE, every 10,000th appends the
// inputs so far and the bytes the heap holds live to FILE, which shows
// whether memory stays flat over millions of inputs (the process's RSS also
// holds what the sanitizer keeps of freed memory).
void note_input();

// Forgets the whole data base (`reset_data_base`) and installs what start-up
// installs before reading (built-in suffixes, suffix
// rules and variables). `options` letters stand for start-up settings:
// 'r' --no-builtin-rules, 'w' --warn-undefined-variables, 'e'
// --environment-overrides, 'v' variables from the environment (E1, E2) and
// the command line (C1, C2).
void start_data_base(std::string_view options = {});

// Runs `body`; a fatal report inside ends it with that report's status
// (never 0). Gives 0 when the body returned.
template <typename F>
int run_catching_fatal(F&& body);

// Implementation detail of run_catching_fatal.
void set_fatal_catching(bool on);
void after_fatal();

template <typename F>
int run_catching_fatal(F&& body) {
  set_fatal_catching(true);
  int status = 0;
  try {
    body();
  } catch (const fatal_exit& e) {
    status = e.status ? e.status : -1;
    after_fatal();
  }
  set_fatal_catching(false);
  return status;
}
