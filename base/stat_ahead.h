// Modification times fetched ahead. Once the makefiles are read, the names
// of the files the update walk will ask about are known, in about the order
// it asks; worker threads make those status calls ahead of it, so that on a
// machine with several processors the walk mostly finds them made.
//
// The answers are those the walk would get by asking the disk itself:
//   - a time fetched ahead answers only the first question about its path
//     (a later one, after the run made or touched the file, goes to the
//     disk);
//   - it answers only when the run changed nothing since it was fetched:
//     while commands run, and for every time fetched before they ended,
//     the disk is asked (`hold_times_fetched_ahead`, `release_...`);
//   - a path asked for before a worker got to it is fetched by the asker,
//     and the workers pass it by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/platform/host.h"

// Lists a path to fetch (before `fetch_listed_times_ahead`). The caller
// keeps, per path, where it was listed, and lists a path once: no index of
// the paths is kept. The position (from 1; 0 once the list is closed) is
// for `time_fetched_ahead`; `time_ahead_list` numbers the list it is in,
// so that a kept position is known to be of this list.
std::uint32_t list_time_ahead(std::string_view path);
std::uint32_t time_ahead_list();
std::size_t listed_times_ahead();
// The path listed `i`th (tests).
std::string_view listed_time_ahead(std::size_t i);

// Starts `workers` threads (at least one) fetching the listed paths, in the
// order listed, through the installed host. With fewer than
// `fewest_worth_fetching` paths, or no thread to be had, nothing is
// fetched and every question goes to the disk.
inline constexpr std::size_t fewest_worth_fetching = 64;
void fetch_listed_times_ahead(unsigned workers);

// How many workers suit this machine: one fewer than the processors the
// run may use, at most eight (the walk asks no faster than that many
// fetch); none on a single processor, where a worker only takes turns
// with the walk.
unsigned fetch_workers_for_this_host();

// The first question about the path listed at `position` of list `list`,
// answered with the time fetched ahead (`missing` when the file did not
// exist): true when it could be, false when the caller must ask the disk.
// Every later question is false, and so is one where that position holds
// no longer `path` (the file was renamed) or the list is another.
bool time_fetched_ahead(std::uint32_t list, std::uint32_t position, std::string_view path,
                        file_time& time);

// Commands are about to run (or a file be touched): what was fetched
// before may be out of date, and what is fetched while they run may be so
// by the time the walk asks. Both are not used.
void hold_times_fetched_ahead();
// No command runs any more: times fetched from now on may be used.
void release_times_fetched_ahead();

// Waits for the workers to go through the whole list (tests).
void wait_for_fetching_ahead();
// Stops the workers and forgets every path (tests; the end of the run).
void stop_fetching_ahead();
