#include "exec/dos/dos_args.h"

#include <gtest/gtest.h>

#include <random>

using words = std::vector<std::string>;

TEST(SplitDosArguments, FollowsTheRuntimeRules) {
  struct {
    const char* tail;
    words expected;
  } cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(x"y z"w)", {"xy zw"}},               // quotes group inside a word
      {R"("" b)", {"", "b"}},                   // an empty quoted argument
      {R"(a\\b c\)", {R"(a\\b)", R"(c\)"}},     // backslashes without a quote stay
      {R"(a\"b)", {R"(a"b)"}},                  // odd run: a literal quote
      {R"("a\\" b)", {R"(a\)", "b"}},           // even run: halved, the quote closes
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("open quote)", {"open quote"}},       // an unclosed quote runs to the end
      {R"("say ""hi""" x)", {R"(say "hi")", "x"}},  // "" inside quotes: a literal quote
      {R"(a""b "" "c""")", {"ab", "", R"(c")"}},
      {R"(C:\DIR\FILE.C)", {R"(C:\DIR\FILE.C)"}},
  };
  for (auto& c : cases) EXPECT_EQ(split_dos_arguments(c.tail), c.expected) << c.tail;
}

TEST(QuoteDosArgument, QuotesOnlyWhatNeedsIt) {
  struct {
    const char* argument;
    const char* expected;
  } cases[] = {
      {"plain", "plain"},
      {R"(has"quote)", R"(has"quote)"},  // copied: the child's runtime sees the quote
      {"", R"("")"},
      {"a b", R"("a b")"},
      {R"(a "b")", R"("a \"b\"")"},
      {R"(dir\ x\)", R"("dir\ x\\")"},    // backslashes before the closing quote doubled
      {R"(a\"b c)", R"("a\\\"b c")"},
  };
  for (auto& c : cases) EXPECT_EQ(quote_dos_argument(c.argument), c.expected) << c.argument;
}

// Random argument vectors written as a tail and split again come back
// unchanged, for arguments that are non-empty and either hold a blank (so
// they are quoted) or no '"' (so they are copied).
TEST(QuoteDosArgument, RoundTripsThroughSplit) {
  std::mt19937 random(20261222);
  const std::string alphabet = "ab\\\" \t.x/";
  for (int round = 0; round < 5000; ++round) {
    words argv;
    std::string tail;
    int count = 1 + int(random() % 5);
    while (int(argv.size()) < count) {
      std::string arg;
      int length = 1 + int(random() % 8);
      for (int i = 0; i < length; ++i) arg += alphabet[random() % alphabet.size()];
      bool blank = arg.find_first_of(" \t") != std::string::npos;
      if (!blank && arg.find('"') != std::string::npos) continue;
      argv.push_back(arg);
      append_dos_argument(tail, arg);
    }
    ASSERT_EQ(split_dos_arguments(tail), argv) << "tail: " << tail;
  }
}
