#include "base/memory.h"

#include <algorithm>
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

std::string_view text_pool::keep(std::string_view text) {
  constexpr std::size_t block_size = 64 * 1024;
  if (text.size() + 1 > left_) {
    std::size_t size = std::max(block_size, text.size() + 1);
    blocks_.push_back(new char[size]);
    next_ = blocks_.back();
    left_ = size;
  }
  char* copy = next_;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  next_ += text.size() + 1;
  left_ -= text.size() + 1;
  return {copy, text.size()};
}

void text_pool::free_all() {
  for (char* block : blocks_) delete[] block;
  blocks_.clear();
  next_ = nullptr;
  left_ = 0;
}
