#!/usr/bin/env bash
# Builds TAV Make and runs every test: the unit tests and end-to-end cases of
# a release build, then all of them again against a build by clang (where
# it is installed), a build of both programs under AddressSanitizer and
# UndefinedBehaviorSanitizer, and nearly all under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure_tools.sh
# TAV_TEST_JOBS caps ctest's parallel jobs on a shared machine.
jobs=${TAV_TEST_JOBS:-$(nproc 2>/dev/null || echo 2)}
# A filter or a build that leaves no tests is an error, never a green run.
ctest_run() { ctest --no-tests=error --output-on-failure -j "$jobs" "$@"; }

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAV_WERROR=ON >/dev/null
cmake --build build
(cd build && ctest_run)

# What one compiler accepts another may refuse: where clang is installed,
# the whole tree is built by it too and its tests run.
if command -v clang++ > /dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAV_BENCHMARKS=OFF -DTAV_WERROR=ON >/dev/null
  cmake --build build-clang
  (cd build-clang && ctest_run)
fi

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAV_SANITIZE=ON -DTAV_BENCHMARKS=OFF -DTAV_WERROR=ON >/dev/null
cmake --build build-asan
# Long-lived records (files, variables, rules) are never freed by design, so
# leak reports would only list them. (The case runner hands the sanitizer
# settings on to every make it starts.)
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest_run)

# The reader of directories ahead runs beside the work thread: the tests
# again under ThreadSanitizer, but for those it cannot run as written (a
# chain deeper than its stack records, bounds on memory and its exhaustion,
# a signal to a read the sanitizer holds back until the read ends) and the
# job-server fixture, whose every sub-make starts the sanitizer's runtime
# anew. Without its exit pause (a second by default) every make of every
# case, and every sub-make of the recursive fixture, would end a second late.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAV_SANITIZE_THREAD=ON -DTAV_BENCHMARKS=OFF -DTAV_WERROR=ON >/dev/null
cmake --build build-tsan
(cd build-tsan && TSAN_OPTIONS=atexit_sleep_ms=0 ctest_run \
  -E 'deep_chain|dev_zero_bounded_memory|signal_in_every_phase|MemoryDeathTest|fixture/jobserver')
