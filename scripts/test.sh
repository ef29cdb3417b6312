#!/usr/bin/env bash
# Builds TAV Make and runs every test: the unit tests and end-to-end cases of
# a release build, then all of them again against a build of both programs
# under AddressSanitizer and UndefinedBehaviorSanitizer.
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
