// Allocation that never returns failure: running out of memory ends the run
// with the fatal "virtual memory exhausted". `install_memory_handler` sets the
// new-handler for operator new and keeps a small emergency reserve that the
// handler gives back first, since the fatal path itself allocates to print.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

void install_memory_handler();

// malloc/realloc/strdup that end the run on failure.
void* alloc_or_die(std::size_t size);
void* realloc_or_die(void* block, std::size_t size);
char* strdup_or_die(const char* text);

// Text kept until the pool is freed: copies carved from large blocks, one
// allocation per block rather than per copy, for tables that keep names by
// the hundred thousand and free none of them one by one.
class text_pool {
 public:
  // A NUL-terminated copy of the text.
  std::string_view keep(std::string_view text);
  void free_all();

 private:
  std::vector<char*> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// The fatal report itself, for callers that detect exhaustion another way
// (glob's GLOB_NOSPACE).
[[noreturn]] void memory_exhausted();
