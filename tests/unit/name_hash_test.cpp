#include "base/name_hash.h"
#include "base/text_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(NameHash, SignedBytesKeptToSixteenBits) {
  EXPECT_EQ(name_hash(""), 0);
  EXPECT_EQ(name_hash("a"), (97 << 7) & 0xffff);
  // A byte above 0x7f counts as negative.
  EXPECT_EQ(name_hash("\xff"), std::uint16_t((-1) << 7));
  // Only the last bytes reach the bucket: every ".o" name shares one.
  EXPECT_EQ(name_bucket("a.o", 1007), name_bucket("long/path/name.o", 1007));
}

// The hash is taken from the last two bytes; it must agree with the
// definition, h = (h + c) << 7 over every byte, for any bytes.
TEST(NameHash, AgreesWithTheByteByByteDefinition) {
  auto by_definition = [](const std::string& name) {
    std::uint16_t h = 0;
    for (char c : name) h = std::uint16_t((h + static_cast<signed char>(c)) << 7);
    return h;
  };
  std::uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    std::string name(i % 7, ' ');
    for (char& c : name) c = char((state = state * 1103515245u + 12345u) >> 16);
    ASSERT_EQ(name_hash(name), by_definition(name)) << i;
  }
}

namespace {
struct named {
  std::string name;
};
}  // namespace

// Erasing shifts later slots of a probe run back; every name must stay
// findable through clusters, growth and reinsertion.
TEST(NameIndex, FindsEveryNameAcrossEraseAndGrowth) {
  std::vector<named> records(3000);
  name_index<named> index;
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].name = "f" + std::to_string(i) + ".o";
    index.insert(&records[i]);
  }
  for (std::size_t i = 0; i < records.size(); i += 3) index.erase(records[i].name);
  index.erase("not-there");
  EXPECT_EQ(index.size(), records.size() - records.size() / 3);
  for (std::size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(index.find(records[i].name), i % 3 ? &records[i] : nullptr) << i;
  for (std::size_t i = 0; i < records.size(); i += 3) index.insert(&records[i]);
  for (std::size_t i = 0; i < records.size(); ++i) ASSERT_EQ(index.find(records[i].name), &records[i]);
  index.clear();
  EXPECT_EQ(index.find(records[1].name), nullptr);
  EXPECT_EQ(index.size(), 0u);
}

// `put` replaces the record of a name already there and adds one that is
// not; a cleared index finds what is inserted again.
TEST(NameIndex, PutReplacesAndClearStartsOver) {
  std::vector<named> first(2000), second(2000);
  name_index<named> index;
  for (std::size_t i = 0; i < first.size(); ++i) {
    first[i].name = second[i].name = "n" + std::to_string(i);
    index.put(&first[i]);
  }
  for (std::size_t i = 0; i < second.size(); i += 2) index.put(&second[i]);
  EXPECT_EQ(index.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i)
    ASSERT_EQ(index.find(first[i].name), i % 2 ? &first[i] : &second[i]) << i;
  index.clear();
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(index.find(first[i].name), nullptr);
  for (std::size_t i = 0; i < first.size(); ++i) index.insert(&first[i]);
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(index.find(first[i].name), &first[i]);
}

// The word-wise comparison and copy read and write overlapping words: every
// length up to past the library cut-off, and a difference in every place.
TEST(ShortNames, CompareAndCopyEveryLengthAndPlace) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string a(n, 'x'), b(n, 'x');
    for (std::size_t i = 0; i < n; ++i) a[i] = b[i] = char('a' + i % 26);
    EXPECT_TRUE(same_name(a, b)) << n;
    EXPECT_FALSE(same_name(a, b + "y")) << n;
    for (std::size_t i = 0; i < n; ++i) {
      std::string c = b;
      c[i] = '#';
      EXPECT_FALSE(same_name(a, c)) << n << " at " << i;
    }
    std::string out(n + 2, '-');
    copy_name_bytes(out.data() + 1, a.data(), n);
    EXPECT_EQ(out, "-" + a + "-") << n;
  }
}

TEST(text_set, keeps_each_text_once_across_growth) {
  text_pool pool;
  text_set set(pool);
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(set.insert(std::to_string(i) + "x"));
  for (int i = 0; i < 1000; i += 7) EXPECT_FALSE(set.insert(std::to_string(i) + "x"));
  EXPECT_EQ(set.size(), 1000u);
  EXPECT_TRUE(set.contains("999x") && set.contains("0x"));
  EXPECT_FALSE(set.contains("1000x") || set.contains("x") || set.contains(""));
  EXPECT_TRUE(set.insert(""));  // the empty text is a text
  EXPECT_TRUE(set.contains(""));
  pool.free_all();
}
