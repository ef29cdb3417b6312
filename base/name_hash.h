// The name hash shared by the file table, the variable sets and the directory
// cache. Each byte is taken as a signed char and h = (h + c) << 7 is kept to
// 16 bits, so only a name's last two or three bytes reach the bucket. The
// bucket order is visible (printouts, a child's environment), which is why
// the tables keep it; lookups go through an index of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// Computed from the last two bytes alone, which is exact: after the shift
// of the last step only the low 9 bits of h + c survive, of h those are the
// low 2 bits of the step before shifted by 7, and of the step before that
// nothing (it is a multiple of 128).
inline std::uint16_t name_hash(std::string_view name) {
  std::size_t n = name.size();
  if (n == 0) return 0;
  int last = static_cast<signed char>(name[n - 1]);
  int before = n > 1 ? (static_cast<signed char>(name[n - 2]) & 3) << 7 : 0;
  return std::uint16_t(((before + last) & 0x1ff) << 7);
}

inline unsigned name_bucket(std::string_view name, unsigned bucket_count) {
  return name_hash(name) % bucket_count;
}

// Short names (most are under 16 bytes) compared and copied without a
// library call, by loads of a word or half a word that may overlap; longer
// ones go to the library.
[[gnu::always_inline]] inline bool same_name(std::string_view a, std::string_view b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  const char *p = a.data(), *q = b.data();
  auto same = [](const char* x, const char* y, std::size_t width) {
    std::uint64_t u = 0, v = 0;
    std::memcpy(&u, x, width);
    std::memcpy(&v, y, width);
    return u == v;
  };
  if (n > 16) return std::memcmp(p, q, n) == 0;
  if (n >= 8) return same(p, q, 8) && same(p + n - 8, q + n - 8, 8);
  if (n >= 4) return same(p, q, 4) && same(p + n - 4, q + n - 4, 4);
  return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
}

// The first and the last word of a name at least one word long (they
// overlap when it is shorter than two).
template <typename Word>
inline void copy_both_ends(char* to, const char* from, std::size_t n) {
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

inline void copy_name_bytes(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    copy_both_ends<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    copy_both_ends<std::uint32_t>(to, from, n);
  } else if (n > 0) {
    char first = from[0], middle = from[n / 2], last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}

// The lookup index beside a bucketed table: records by their `name`, one per
// name. Open addressing with linear probing over (full hash, record) slots,
// so a lookup reads one slot array and only the record whose hash agrees,
// and adding a name allocates nothing but the occasional doubling (a
// node-based map costs an allocation and a pointer chase per name, which at
// 100,000 names is most of the time). A record's name must not change while
// it is indexed: erase it first.
//
// A bit filter beside the slots (two bits per name, one byte per slot) tells
// most names that are not there without touching the slot array, which at
// tens of thousands of names lies outside the processor caches: the implicit
// rule search asks mostly for names that exist nowhere. Erasing leaves the
// bits (they only cost a probe); growing rebuilds them.
template <typename Record>
class name_index {
 public:
  Record* find(std::string_view name) const { return find_hashed(name, hash(name)); }

  // The same with the name's `hash` known, for a caller that goes on to
  // insert it.
  Record* find_hashed(std::string_view name, std::size_t h) const {
    if (slots_.empty()) return nullptr;
    if (!may_hold(h)) return nullptr;
    for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
      const slot& s = slots_[i];
      if (!s.record) return nullptr;
      if (s.hash == h && same_name(s.record->name, name)) return s.record;
    }
  }

  // The record's name must not be in the index yet.
  void insert(Record* record) { insert_hashed(record, hash(record->name)); }

  void insert_hashed(Record* record, std::size_t h) {
    if ((count_ + 1) * 2 > slots_.size()) grow_to(slots_.size() < 64 ? 64 : slots_.size() * 2);
    place(slot{h, record});
    note(h);
    ++count_;
  }

  // Makes the record the one for its name, in place of any other (one hash
  // instead of an erase and an insert).
  void put(Record* record) {
    std::size_t h = hash(record->name);
    if (!slots_.empty() && may_hold(h))
      for (std::size_t i = h & mask(); slots_[i].record; i = (i + 1) & mask())
        if (slots_[i].hash == h && same_name(slots_[i].record->name, record->name)) {
          slots_[i].record = record;
          return;
        }
    insert_hashed(record, h);
  }

  // Room for `count` more names without growing on the way.
  void reserve(std::size_t count) {
    std::size_t size = slots_.empty() ? 64 : slots_.size();
    while ((count_ + count) * 2 > size) size *= 2;
    if (size != slots_.size()) grow_to(size);
  }

  // Drops the name; with backward shifting, so no tombstones slow later
  // lookups.
  void erase(std::string_view name) {
    if (slots_.empty()) return;
    std::size_t h = hash(name);
    if (!may_hold(h)) return;
    std::size_t i = h & mask();
    for (;; i = (i + 1) & mask()) {
      if (!slots_[i].record) return;
      if (slots_[i].hash == h && same_name(slots_[i].record->name, name)) break;
    }
    for (std::size_t j = (i + 1) & mask(); slots_[j].record; j = (j + 1) & mask()) {
      std::size_t home = slots_[j].hash & mask();
      // Move slot j back into the hole unless its home lies in (i, j].
      bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = slot{};
    --count_;
  }

  // Forgets every name; keeps the room.
  void clear() {
    for (slot& s : slots_) s = slot{};
    for (std::uint64_t& w : filter_) w = 0;
    count_ = 0;
  }

  std::size_t size() const { return count_; }

  static std::size_t hash_of(std::string_view name) { return hash(name); }

 private:
  struct slot {
    std::size_t hash = 0;
    Record* record = nullptr;
  };

  // Inline and eight bytes at a time: the implicit rule search hashes a few
  // short names per candidate, and the library's out-of-line byte hash was a
  // seventh of its work. The final mix spreads every byte over all 64 bits,
  // which the slot position (low bits) and the filter (higher bits) share.
  static std::size_t hash(std::string_view name) {
    const char* p = name.data();
    std::size_t n = name.size();
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    auto mix = [&h](std::uint64_t w) {
      h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
      h ^= h >> 29;
    };
    if (n >= 8) {
      for (; n > 8; p += 8, n -= 8) mix(load8(p));
      mix(load8(p + n - 8));  // the last eight bytes, overlapping the ones before
    } else if (n >= 4) {
      mix(load4(p) | std::uint64_t(load4(p + n - 4)) << 32);
    } else if (n > 0) {
      mix(std::uint64_t(std::uint8_t(p[0])) | std::uint64_t(std::uint8_t(p[n / 2])) << 8 |
          std::uint64_t(std::uint8_t(p[n - 1])) << 16);
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return std::size_t(h);
  }
  static std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  static std::uint32_t load4(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }
  std::size_t mask() const { return slots_.size() - 1; }

  void place(slot s) {
    std::size_t i = s.hash & mask();
    while (slots_[i].record) i = (i + 1) & mask();
    slots_[i] = s;
  }

  void grow_to(std::size_t size) {
    std::vector<slot> old(size);
    old.swap(slots_);
    filter_.assign(slots_.size() / 8, 0);
    for (const slot& s : old)
      if (s.record) {
        place(s);
        note(s.hash);
      }
  }

  // The filter's two bits of a hash lie in one word, chosen by bits the slot
  // position does not use, so a name that is not there costs one cache miss
  // rather than two; the bits within the word come from the top bits.
  std::uint64_t filter_bits(std::size_t h) const {
    return std::uint64_t(1) << (h >> 58) | std::uint64_t(1) << (h >> 52 & 63);
  }
  std::uint64_t& filter_word(std::size_t h) { return filter_[(h >> 24) & (filter_.size() - 1)]; }
  const std::uint64_t& filter_word(std::size_t h) const {
    return filter_[(h >> 24) & (filter_.size() - 1)];
  }
  void note(std::size_t h) { filter_word(h) |= filter_bits(h); }
  bool may_hold(std::size_t h) const {
    std::uint64_t bits = filter_bits(h);
    return (filter_word(h) & bits) == bits;
  }

  std::vector<slot> slots_;            // size a power of two, at most half full
  std::vector<std::uint64_t> filter_;  // slots_.size() * 8 bits
  std::size_t count_ = 0;
};
