/*
 * Checks the basic structure of the file table: names are normalized before look-up, new records
 * go to the head of their bucket, and repeated double-colon names form a chain behind one bucket
 * record. The last test pins down the hash that chooses the bucket. The table is global, so the
 * fixture empties it before and after each of its tests.
 */
#include <gtest/gtest.h>

#include "language/file_table.h"
#include "language/name_hash.h"

class FileTableCore : public testing::Test {
 protected:
  void SetUp() override { reset_file_table(); }
  void TearDown() override { reset_file_table(); }
};

TEST_F(FileTableCore, FindFileStripsDotSlash) {
  file_node* foo = add_file("foo");
  for (const char* n : {"foo", "./foo", ".//foo", "././foo"}) EXPECT_EQ(find_file(n), foo) << n;
  file_node* dot = add_file("./");
  EXPECT_EQ(find_file("./"), dot);
  EXPECT_EQ(find_file(".//"), dot);
  EXPECT_EQ(find_file("bar"), nullptr);
}

TEST_F(FileTableCore, SameBucketNamesAreDistinctAndHeadInserted) {
  // Every name ending in ".o" shares a bucket; the newest record leads it.
  file_node* a = add_file("a.o");
  file_node* b = add_file("b.o");
  ASSERT_EQ(name_bucket("a.o", file_bucket_count), name_bucket("b.o", file_bucket_count));
  EXPECT_NE(a, b);
  EXPECT_EQ(find_file("a.o"), a);
  EXPECT_EQ(file_table.buckets[name_bucket("a.o", file_bucket_count)], b);
  EXPECT_EQ(b->bucket_next, a);
}

TEST_F(FileTableCore, DoubleColonEntriesChainInReadingOrder) {
  file_node* first = add_file("all");
  // A record that points to itself heads a double-colon chain; later add_file calls with its name
  // append new entries there.
  first->first_double_colon = first;
  file_node* second = add_file("all");
  file_node* third = add_file("all");
  EXPECT_NE(second, first);
  EXPECT_EQ(first->next_double_colon, second);
  EXPECT_EQ(second->next_double_colon, third);
  EXPECT_EQ(third->first_double_colon, first);
  EXPECT_EQ(find_file("all"), first);
  // Only the head sits in the bucket, so three entries count as one record.
  EXPECT_EQ(file_table.bucket_records, 1u);
}

TEST(FileTableDeathTest, EmptyNameAborts) {
  EXPECT_DEATH(find_file(""), "empty file name");
}

TEST(NameHash, SignedBytesAndSixteenBits) {
  EXPECT_EQ(name_hash(""), 0);
  // 97 shifted left by 7 is 12416, which still fits in 16 bits. The byte 0xff counts as -1 and
  // gives -128, kept as 65408.
  EXPECT_EQ(name_hash("a"), (97 << 7) & 0xffff);
  // A byte above 0x7f counts as negative.
  EXPECT_EQ(name_hash("\xff"), std::uint16_t((-1) << 7));
}
