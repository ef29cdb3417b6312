#include "base/stat_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/name_hash.h"

namespace {

// A listed path: its text, in the pool.
struct listed_path {
  const char* text;
  std::size_t size;
  std::string_view name() const { return {text, size}; }
};

// The fetch of one path. A worker takes a slot that is waiting; the walk
// takes any, and uses it only when the fetch was done.
enum fetch_state : unsigned char { fetch_waiting, fetch_running, fetch_done, fetch_taken };

struct fetch_slot {
  std::atomic<unsigned char> state{fetch_waiting};
  unsigned generation = 0;  // when the fetch began
  file_time time = not_looked_up;
};

struct fetching {
  // Listing: the paths in order.
  text_pool texts;
  std::vector<listed_path> paths;

  // Fetching, once started.
  host_services* services = nullptr;
  std::unique_ptr<fetch_slot[]> slots;
  std::atomic<std::size_t> next{0};  // the next batch a worker takes
  // Raised by the walk whenever the disk may have changed under the
  // times fetched so far; a worker records it before each fetch.
  std::atomic<unsigned> generation{0};
  bool held = false;  // commands run: nothing fetched is used
  std::vector<platform::background_thread> workers;
  std::uint32_t number = 0;  // of the lists made in this process
};
fetching* state = nullptr;
std::uint32_t lists_made = 0;

fetching& listing() {
  if (!state) {
    state = new fetching;
    state->number = ++lists_made;
  }
  return *state;
}

// Batches are small: the walk catches up with a worker now and then (at
// its start, on a machine with few processors), and fetches itself what no
// worker has reached.
constexpr std::size_t batch = 16;

void fetch_ahead(void* p) {
  auto* f = static_cast<fetching*>(p);
  std::size_t count = f->paths.size();
  // One buffer for every path, so a worker seldom allocates: it shares the
  // walk's allocator.
  std::string path;
  path.reserve(256);
  for (;;) {
    std::size_t first = f->next.fetch_add(batch, std::memory_order_relaxed);
    if (first >= count) return;
    std::size_t end = std::min(count, first + batch);
    for (std::size_t i = first; i < end; ++i) {
      fetch_slot& s = f->slots[i];
      unsigned char expected = fetch_waiting;
      if (!s.state.compare_exchange_strong(expected, fetch_running, std::memory_order_acquire))
        continue;
      // The generation before the call: a change the walk announces while
      // it runs outdates what it finds.
      s.generation = f->generation.load(std::memory_order_acquire);
      path.assign(f->paths[i].name());
      file_status st = f->services->stat_path(path);
      s.time = st.exists ? st.modified : missing;
      // The walk may have taken the slot meanwhile: it asked the disk.
      expected = fetch_running;
      s.state.compare_exchange_strong(expected, fetch_done, std::memory_order_release,
                                      std::memory_order_relaxed);
    }
  }
}

// The walk caught up with the workers (few processors, or its start): the
// paths just ahead of it it fetches itself, and the workers go on beyond
// them. Taking turns path by path instead, walk and worker would pass each
// slot's cache line to and fro and gain nothing.
constexpr std::size_t stretch_left_to_walk = 256;

void leave_stretch_to_walk(fetching& f, std::size_t p) {
  std::size_t beyond = p + stretch_left_to_walk;
  std::size_t next = f.next.load(std::memory_order_relaxed);
  while (next < beyond && !f.next.compare_exchange_weak(next, beyond, std::memory_order_relaxed)) {
  }
}

void join_workers(fetching& f) {
  for (platform::background_thread& t : f.workers) platform::join_background_thread(t);
  f.workers.clear();
}

// Takes the slot for the walk: whether its fetch, done, may answer. One
// not done yet the walk makes itself rather than wait for it, and the
// worker's finding is dropped. `ahead_of_workers`: it was neither done
// nor taken.
bool take_slot(fetching& f, fetch_slot& s, bool& ahead_of_workers) {
  unsigned char st = s.state.exchange(fetch_taken, std::memory_order_acquire);
  if (st == fetch_done)
    return !f.held && s.generation == f.generation.load(std::memory_order_relaxed);
  ahead_of_workers = st != fetch_taken;
  return false;
}

}  // namespace

std::uint32_t list_time_ahead(std::string_view path) {
  fetching& f = listing();
  if (f.slots) return 0;
  std::string_view kept = f.texts.keep(path);
  f.paths.push_back({kept.data(), kept.size()});
  return std::uint32_t(f.paths.size());
}

std::uint32_t time_ahead_list() { return listing().number; }

std::size_t listed_times_ahead() { return state ? state->paths.size() : 0; }

std::string_view listed_time_ahead(std::size_t i) { return state->paths.at(i).name(); }

void fetch_listed_times_ahead(unsigned workers) {
  if (!state || state->slots) return;
  fetching& f = *state;
  if (f.paths.size() < fewest_worth_fetching) {
    stop_fetching_ahead();
    return;
  }
  f.services = &host();
  f.slots.reset(new fetch_slot[f.paths.size()]);
  workers = std::max(workers, 1u);
  for (unsigned w = 0; w < workers; ++w) {
    platform::background_thread t;
    if (!platform::start_background_thread(fetch_ahead, &f, t)) break;
    f.workers.push_back(t);
  }
  if (f.workers.empty()) {
    stop_fetching_ahead();
    return;
  }
  // The workers must be done before the end of the run takes the process
  // apart.
  static bool stop_at_exit = (std::atexit(stop_fetching_ahead), true);
  (void)stop_at_exit;
}

unsigned fetch_workers_for_this_host() {
  unsigned n = platform::usable_processors();
  return std::min(n - 1, 8u);
}

bool time_fetched_ahead(std::uint32_t list, std::uint32_t position, std::string_view path,
                        file_time& time) {
  if (!state || !state->slots || list != state->number || position == 0) return false;
  fetching& f = *state;
  std::size_t p = position - 1;
  if (p >= f.paths.size() || !same_name(f.paths[p].name(), path)) return false;
  fetch_slot& s = f.slots[p];
  bool ahead_of_workers = false;
  if (!take_slot(f, s, ahead_of_workers)) {
    if (ahead_of_workers) leave_stretch_to_walk(f, p);
    return false;
  }
  time = s.time;
  return true;
}

void hold_times_fetched_ahead() {
  if (!state || !state->slots) return;
  state->held = true;
  state->generation.fetch_add(1, std::memory_order_release);
}

void release_times_fetched_ahead() {
  if (!state || !state->slots || !state->held) return;
  state->held = false;
  state->generation.fetch_add(1, std::memory_order_release);
}

void wait_for_fetching_ahead() {
  if (state) join_workers(*state);
}

void stop_fetching_ahead() {
  if (!state) return;
  // Whatever the workers have not reached is left to the walk.
  state->next.store(SIZE_MAX / 2, std::memory_order_relaxed);
  join_workers(*state);
  delete state;
  state = nullptr;
}
