// Logical lines: reading with continuations and DOS text translation, and
// the in-place joining, comment removal and inline-command search.
#include "reader/logical_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every logical line of a makefile text with the physical lines it consumed.
struct read_result {
  std::vector<std::string> lines;
  std::vector<unsigned long> counts;
};

read_result read_all(const std::string& text, std::size_t initial = 200) {
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  makefile_source source{f};
  line_buffer buffer(initial);
  read_result out;
  unsigned long line = 1, count = 0;
  while ((count = read_logical_line(buffer, source, "Makefile", line)) != 0) {
    out.lines.emplace_back(buffer.text(), buffer.length);
    out.counts.push_back(count);
    line += count;
  }
  std::fclose(f);
  return out;
}

std::string joined(std::string text) {
  std::size_t n = join_continuations(text.data());
  text.resize(n);
  return text;
}

TEST(ReadLogicalLine, BackslashesDecideContinuation) {
  read_result r = read_all("a \\\n  b\nc\\\\\nd\\\\\\\ne\n");
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0], "a \\\n  b");
  EXPECT_EQ(r.lines[1], "c\\\\");  // two backslashes: not continued
  EXPECT_EQ(r.lines[2], "d\\\\\\\ne");
  EXPECT_EQ(r.counts, (std::vector<unsigned long>{2, 1, 2}));
}

TEST(ReadLogicalLine, LastLineWithoutLineEnd) {
  read_result r = read_all("x\nlast");
  EXPECT_EQ(r.lines, (std::vector<std::string>{"x", "last"}));
  EXPECT_EQ(r.counts, (std::vector<unsigned long>{1, 1}));
  // A continuation cut off by the end of the file keeps what was read.
  EXPECT_EQ(read_all("y \\\n").lines, (std::vector<std::string>{"y \\\n"}));
}

TEST(ReadLogicalLine, BufferGrowsByDoubling) {
  std::string longline(1000, 'a');
  std::FILE* f = fmemopen(longline.data(), longline.size(), "r");
  makefile_source source{f};
  line_buffer buffer(200);
  EXPECT_EQ(read_logical_line(buffer, source, "M", 1), 1u);
  EXPECT_EQ(std::string(buffer.text()), longline);
  EXPECT_EQ(buffer.size, 1600u);
  std::fclose(f);
  // A continued line split across many enlargements.
  std::string two = std::string(300, 'b') + "\\\n" + std::string(300, 'c') + "\n";
  EXPECT_EQ(read_all(two, 16).lines, (std::vector<std::string>{two.substr(0, two.size() - 1)}));
}

TEST(ReadLogicalLine, DosTextTranslation) {
  read_result r = read_all("a:\r\n\tcmd \\\r\n more\r\nb\r\r\nc\x1A" "ignored\n");
  EXPECT_EQ(r.lines, (std::vector<std::string>{"a:", "\tcmd \\\n more", "b\r", "c"}));
}

TEST(ReadLogicalLine, NulDropsTheRestOfItsPhysicalLine) {
  testing::internal::CaptureStderr();
  const char text[] = "ab\0cd\n\0zz\nx \\\ny\0q\nnext\n";
  read_result r = read_all(std::string(text, sizeof text - 1));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.lines, (std::vector<std::string>{"ab", "", "x \\\ny", "next"}));
  // A NUL on a continuation line is reported at its logical line's first.
  EXPECT_EQ(err,
            "Makefile:1: warning: NUL character seen; rest of line ignored\n"
            "Makefile:2: warning: NUL character seen; rest of line ignored\n"
            "Makefile:3: warning: NUL character seen; rest of line ignored\n");
}

// What follows a NUL is dropped as it is read: a line of NULs without an end
// (`-f /dev/zero`) must not be gathered first.
TEST(ReadLogicalLine, BytesAfterANulAreNotKept) {
  std::string text = std::string("ab\0", 3) + std::string(1 << 20, '\0') + "\nnext\r\n";
  std::FILE* f = fmemopen(text.data(), text.size(), "r");
  makefile_source source{f};
  line_buffer buffer;
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_logical_line(buffer, source, "M", 1), 1u);
  EXPECT_EQ(std::string(buffer.text()), "ab");
  EXPECT_EQ(read_logical_line(buffer, source, "M", 2), 1u);
  EXPECT_EQ(std::string(buffer.text()), "next");
  testing::internal::GetCapturedStderr();
  EXPECT_LE(source.chunk_size, 1024u);
  std::fclose(f);
}

TEST(JoinContinuations, Table) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"no line end", "no line end"},
      {"a \\\n   b", "a b"},             // blank-backslash join: one space
      {"a\t \\\n\t b \\\n c", "a b c"},
      {"a\\\\\\\nb", "a\\ b"},            // three: continued, one backslash kept
      {"a\\\\\nb", "a\\\nb"},             // two: the line end stays, one backslash
      {"x\\y \\\nz", "x\\y z"},           // backslashes elsewhere are untouched
  };
  for (auto& c : cases) EXPECT_EQ(joined(c.in), c.out) << c.in;
}

TEST(StripComment, QuotedHash) {
  std::string a = "x = a\\#b # real";
  a.resize(strip_comment(a.data()));
  EXPECT_EQ(a, "x = a#b ");
  std::string b = "x = a\\\\#b";
  b.resize(strip_comment(b.data()));
  EXPECT_EQ(b, "x = a\\");
}

TEST(FindRuleSemicolon, HashAnywhereMeansNoCommands) {
  std::string plain = "foo: bar ; echo hi";
  char* s = find_rule_semicolon(plain.data());
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "; echo hi");
  std::string hashed = "foo: bar ; echo hi # note";
  EXPECT_EQ(find_rule_semicolon(hashed.data()), nullptr);
  std::string quoted = "foo: bar ; echo \\# hi";
  s = find_rule_semicolon(quoted.data());
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "; echo # hi");
  std::string quoted_semi = "foo: a\\;b";
  EXPECT_EQ(find_rule_semicolon(quoted_semi.data()), nullptr);
  EXPECT_STREQ(quoted_semi.c_str(), "foo: a;b");
}

}  // namespace
