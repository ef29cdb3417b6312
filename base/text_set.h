// A set of short texts, for the implicit rule search's memo: the stems of
// names marked impossible together, and the stems whose names some table
// knows. Open addressing over (hash, text) slots with the texts kept in the
// owner's pool (sets come by the thousand, one per directory), so an insert
// allocates nothing but the occasional doubling. Texts are never removed;
// they live as long as the pool.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/memory.h"
#include "base/name_hash.h"

class text_set {
 public:
  explicit text_set(text_pool& texts) : texts_(&texts) {}

  static std::size_t hash_of(std::string_view text) { return hash(text); }

  bool contains(std::string_view text) const { return contains_hashed(text, hash(text)); }

  // The same with the text's `hash_of` known.
  bool contains_hashed(std::string_view text, std::size_t h) const {
    if (slots_.empty()) return false;
    for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
      const slot& s = slots_[i];
      if (!s.text.data()) return false;
      if (s.hash == h && same_name(s.text, text)) return true;
    }
  }

  // True when the text was not there yet.
  bool insert(std::string_view text) { return insert_hashed(text, hash(text)); }

  bool insert_hashed(std::string_view text, std::size_t h) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = h & mask();
    for (; slots_[i].text.data(); i = (i + 1) & mask())
      if (slots_[i].hash == h && same_name(slots_[i].text, text)) return false;
    slots_[i] = slot{h, texts_->keep(text)};
    ++count_;
    return true;
  }

  std::size_t size() const { return count_; }

  template <typename F>
  void for_each(F&& f) const {
    for (const slot& s : slots_)
      if (s.text.data()) f(s.text);
  }

 private:
  struct slot {
    std::size_t hash = 0;
    std::string_view text;  // no data: empty slot
  };

  static std::size_t hash(std::string_view text) { return name_index<slot>::hash_of(text); }
  std::size_t mask() const { return slots_.size() - 1; }

  void grow() {
    std::vector<slot> old(slots_.empty() ? 16 : slots_.size() * 2);
    old.swap(slots_);
    for (const slot& s : old) {
      if (!s.text.data()) continue;
      std::size_t i = s.hash & mask();
      while (slots_[i].text.data()) i = (i + 1) & mask();
      slots_[i] = s;
    }
  }

  std::vector<slot> slots_;  // a power of two, at most half full
  std::size_t count_ = 0;
  text_pool* texts_;
};
