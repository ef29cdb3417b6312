/*
 * Routes failed C allocations and, once the handler is installed, failed operator new to
 * memory_exhausted, which frees the reserve before it reports.
 */
#include "base/memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/messages.h"

namespace {

void* emergency_reserve = nullptr;

void on_new_failure() { memory_exhausted(); }

}  // namespace

void install_memory_handler() {
  if (!emergency_reserve) emergency_reserve = std::malloc(64 * 1024);
  std::set_new_handler(on_new_failure);
}

void memory_exhausted() {
  std::free(emergency_reserve);
  emergency_reserve = nullptr;
  // The report must not come back here if printing fails to allocate.
  std::set_new_handler(nullptr);
  report_fatal("virtual memory exhausted");
}

void* alloc_or_die(std::size_t size) {
  // malloc(0) may return null without having failed; asking for one byte instead makes null mean
  // exhaustion and nothing else.
  void* p = std::malloc(size ? size : 1);
  if (!p) memory_exhausted();
  return p;
}

void* realloc_or_die(void* block, std::size_t size) {
  void* p = std::realloc(block, size ? size : 1);
  if (!p) memory_exhausted();
  return p;
}

char* strdup_or_die(const char* text) {
  char* p = ::strdup(text);
  if (!p) memory_exhausted();
  return p;
}
