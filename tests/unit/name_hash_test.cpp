#include "language/name_hash.h"

#include <gtest/gtest.h>

TEST(NameHash, SignedBytesKeptToSixteenBits) {
  EXPECT_EQ(name_hash(""), 0);
  EXPECT_EQ(name_hash("a"), (97 << 7) & 0xffff);
  // A byte above 0x7f counts as negative.
  EXPECT_EQ(name_hash("\xff"), std::uint16_t((-1) << 7));
  // Only the last bytes reach the bucket: every ".o" name shares one.
  EXPECT_EQ(name_bucket("a.o", 1007), name_bucket("long/path/name.o", 1007));
}
