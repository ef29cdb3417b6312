// Allocation that never returns failure: running out of memory ends the run
// with the fatal "virtual memory exhausted". `install_memory_handler` sets the
// new-handler for operator new and keeps a small emergency reserve that the
// handler gives back first, since the fatal path itself allocates to print.
#pragma once

#include <cstddef>

void install_memory_handler();

// malloc/realloc/strdup that end the run on failure.
void* alloc_or_die(std::size_t size);
void* realloc_or_die(void* block, std::size_t size);
char* strdup_or_die(const char* text);

// The fatal report itself, for callers that detect exhaustion another way
// (glob's GLOB_NOSPACE).
[[noreturn]] void memory_exhausted();
