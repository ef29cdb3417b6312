#!/usr/bin/env bash
# Builds TAV Make and runs every test: the unit tests and end-to-end cases of
# a release build, then all of them again against a build of both programs
# under AddressSanitizer and UndefinedBehaviorSanitizer, and nearly all under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure_tools.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAV_WERROR=ON >/dev/null
cmake --build build
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAV_SANITIZE=ON -DTAV_BENCHMARKS=OFF -DTAV_WERROR=ON >/dev/null
cmake --build build-asan
# Long-lived records (files, variables, rules) are never freed by design, so
# leak reports would only list them.
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs")

# The reader of directories ahead runs beside the work thread: the tests
# again under ThreadSanitizer, but for those it cannot run as written (a
# chain deeper than its stack records, bounds on memory and its exhaustion,
# signals timed against a run it slows down) and the recursive and job-server
# fixtures, whose every sub-make starts the sanitizer's runtime anew (a
# minute, for nothing the other fixtures do not cover).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAV_SANITIZE_THREAD=ON -DTAV_BENCHMARKS=OFF -DTAV_WERROR=ON >/dev/null
cmake --build build-tsan
(cd build-tsan && ctest --output-on-failure -j "$jobs" \
  -E 'deep_chain|dev_zero_bounded_memory|signal_in_every_phase|MemoryDeathTest|fixture/recursive|fixture/jobserver')
