// The implicit rule search over the built-in rules, as a no-op build of
// `count` objects asks it: each object finds %.o: %.c at once, and each
// source (a dependency without commands) is searched in vain, through its
// intermediate candidates, which end up impossible. The directory is held in
// memory, so the figures are the search's own cost.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/dir_cache.h"
#include "driver/data_base.h"
#include "language/file_table.h"
#include "rules/builtin_rules.h"
#include "rules/implicit_search.h"
#include "rules/pattern_rules.h"
#include "tests/support/builtin_setup.h"
#include "tests/support/fake_host.h"

namespace {

void install_builtins() {
  reset_data_base();
  install_builtin_rule_set();
}

// `count` objects and their sources, in one directory or 100 to a
// directory as the no-op workload of the execution benchmark has them.
void search_all(benchmark::State& state, bool subdirectories) {
  const int count = int(state.range(0));
  fake_host disk;
  std::vector<std::string> objects, sources;
  for (int i = 0; i < count; ++i) {
    std::string stem = subdirectories ? "d" + std::to_string(i / 100) + "/f" + std::to_string(i)
                                      : "file" + std::to_string(i);
    sources.push_back(stem + ".c");
    objects.push_back(stem + ".o");
    disk.add_file(sources.back());
  }
  set_host(&disk);
  for (auto _ : state) {
    state.PauseTiming();
    install_builtins();
    state.ResumeTiming();
    for (int i = 0; i < count; ++i) {
      benchmark::DoNotOptimize(find_implicit_rule(add_file(objects[i]), 1));
      benchmark::DoNotOptimize(find_implicit_rule(find_file(sources[i]), 2));
    }
  }
  set_host(nullptr);
  state.SetItemsProcessed(state.iterations() * count);
}

void search_objects_and_sources(benchmark::State& state) { search_all(state, false); }
BENCHMARK(search_objects_and_sources)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void search_in_subdirectories(benchmark::State& state) { search_all(state, true); }
BENCHMARK(search_in_subdirectories)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
