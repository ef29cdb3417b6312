// The file table and the directory cache at 100,000 names. Every name ends in
// ".o" or ".c", so all of them share a handful of hash buckets: the times
// show that lookups do not walk the bucket chains.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/platform/host.h"
#include "language/file_table.h"
#include "base/dir_cache.h"
#include "tests/support/fake_host.h"

namespace {

std::vector<std::string> make_names(int count, const char* suffix) {
  std::vector<std::string> names;
  names.reserve(count);
  for (int i = 0; i < count; ++i) names.push_back("obj/file" + std::to_string(i) + suffix);
  return names;
}

// Building the table from nothing. Records are never freed, so every
// iteration takes fresh memory, as one run does once.
void add_files(benchmark::State& state) {
  const int count = int(state.range(0));
  std::vector<std::string> names = make_names(count, ".o");
  for (auto _ : state) {
    reset_file_table();
    for (const std::string& n : names) add_file(n);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(add_files)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Lookups in a table built once. The cost per name grows with the table
// only as far as its slots and records leave the processor caches.
void find_files(benchmark::State& state) {
  const int count = int(state.range(0));
  std::vector<std::string> names = make_names(count, ".o");
  reset_file_table();
  for (const std::string& n : names) add_file(n);
  for (auto _ : state)
    for (const std::string& n : names) benchmark::DoNotOptimize(find_file(n));
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(find_files)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// 100,000 targets with three dependencies each, resolved to records.
void resolve(benchmark::State& state) {
  const int count = int(state.range(0));
  std::vector<std::string> targets = make_names(count, ".o");
  std::vector<std::string> sources = make_names(count, ".c");
  for (auto _ : state) {
    state.PauseTiming();
    reset_file_table();
    for (int i = 0; i < count; ++i) {
      file_node* f = add_file(targets[i]);
      for (int k = 0; k < 3; ++k) {
        dep_link* d = new dep_link;
        d->dep_name = k == 0 ? sources[i] : sources[(i * 7 + k) % count];
        d->next = f->dependencies;
        f->dependencies = d;
      }
    }
    state.ResumeTiming();
    resolve_dependencies();
  }
  state.SetItemsProcessed(state.iterations() * count * 3);
}
BENCHMARK(resolve)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One directory of `count` names, held by an in-memory host.
void cache_lookups(benchmark::State& state) {
  const int count = int(state.range(0));
  fake_host fake;
  std::vector<std::string> asked = make_names(count, ".c");
  std::vector<std::string> missing_names = make_names(count, ".h");
  for (const std::string& n : asked) fake.add_file(n);
  set_host(&fake);
  for (auto _ : state) {
    reset_directory_cache();
    for (const std::string& n : asked) benchmark::DoNotOptimize(file_exists(n));
    for (const std::string& n : missing_names) benchmark::DoNotOptimize(file_exists(n));
  }
  set_host(nullptr);
  state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(cache_lookups)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
