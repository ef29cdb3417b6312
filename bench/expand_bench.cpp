// Expansion workloads: long word lists through the word functions, and a
// large value holding thousands of references (which must stay linear).
#include <benchmark/benchmark.h>

#include <string>

#include "language/expand.h"
#include "language/variables.h"

namespace {

// For 3 words: "src/module0.c src/module1.c src/module2.c", with no trailing blank.
std::string word_list(int words) {
  std::string list;
  for (int i = 0; i < words; ++i) {
    if (i) list += ' ';
    list += "src/module" + std::to_string(i) + ".c";
  }
  return list;
}

// Shared body of the word-list benchmarks: `text` is expanded once per iteration against a fresh
// `L` of `range(0)` words, built outside the timed loop.
void with_list(benchmark::State& state, const char* text) {
  reset_variables();
  set_variable("L", word_list(int(state.range(0))), origin_makefile, false);
  std::size_t bytes = 0;
  for (auto _ : state) {
    char* out = expand_text(text);
    benchmark::DoNotOptimize(out);
    // Counts the input list, not the expansion, so byte rates compare between functions whose
    // outputs differ in size.
    bytes += find_variable("L")->value.size();
  }
  state.SetBytesProcessed(std::int64_t(bytes));
  state.SetComplexityN(state.range(0));
}

void BM_Patsubst(benchmark::State& state) { with_list(state, "$(patsubst src/%.c,obj/%.o,$(L))"); }
void BM_SubstitutionReference(benchmark::State& state) { with_list(state, "$(L:.c=.o)"); }
// Of 1000 words, the pattern keeps the 100 whose number ends in 7, and the literal word adds one
// more.
void BM_Filter(benchmark::State& state) { with_list(state, "$(filter %7.c src/module1.c,$(L))"); }
// There are as many filter words as list words and only "extra" survives, so comparing every pair
// would show up as quadratic growth.
void BM_FilterOut(benchmark::State& state) { with_list(state, "$(filter-out $(L),$(L) extra)"); }
void BM_Foreach(benchmark::State& state) { with_list(state, "$(foreach w,$(L),$(w:.c=.o))"); }
void BM_Sort(benchmark::State& state) { with_list(state, "$(sort $(L))"); }

// A value of `range(0)` bytes: plain text with a reference to a recursive
// variable every 256 bytes (4096 references per megabyte).
void BM_LargeValue(benchmark::State& state) {
  reset_variables();
  set_variable("v", "value", origin_makefile, false);
  // Recursive, so the reference in every chunk expands `v` twice more, giving "value-value".
  set_variable("r", "$(v)-$(v)", origin_makefile, true);
  std::string chunk(250, 'x');
  chunk += "$(r) ";
  std::string big;
  while (big.size() < std::size_t(state.range(0))) big += chunk;
  set_variable("BIG", big, origin_makefile, true);
  for (auto _ : state) benchmark::DoNotOptimize(expand_text("$(BIG)"));
  // Uses the built size, since whole chunks are appended and the text can run past `range(0)` by
  // less than one chunk.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(big.size()));
  state.SetComplexityN(state.range(0));
}

}  // namespace

// Runs 1000, 10000 and 100000 words; the fit uses the N given to `SetComplexityN`.
BENCHMARK(BM_Patsubst)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_SubstitutionReference)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_Filter)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_FilterOut)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_Foreach)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_Sort)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oNLogN);
// Here N is bytes, not words: 64 KiB, 256 KiB, 1 MiB and 4 MiB.
BENCHMARK(BM_LargeValue)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Complexity(benchmark::oN);
