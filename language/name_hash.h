// The name hash shared by the file table, the variable sets and the directory
// cache. Each byte is taken as a signed char and h = (h + c) << 7 is kept to
// 16 bits, so only a name's last two or three bytes reach the bucket. The
// bucket order is visible (printouts, a child's environment), which is why
// the tables keep it; lookups go through an index of their own.
#pragma once

#include <cstdint>
#include <string_view>

inline std::uint16_t name_hash(std::string_view name) {
  std::uint16_t h = 0;
  for (char c : name) h = std::uint16_t((h + static_cast<signed char>(c)) << 7);
  return h;
}

inline unsigned name_bucket(std::string_view name, unsigned bucket_count) {
  return name_hash(name) % bucket_count;
}
